<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="GalleryGridName">
        <source>Photo grid</source>
        <translation>Сетка снимков</translation>
    </message>
    <message id="GalleryFilmstripName">
        <source>Filmstrip</source>
        <translation>Лента снимков</translation>
    </message>
    <message id="GalleryGroupReviewName">
        <source>Photos of the group</source>
        <translation>Снимки группы</translation>
    </message>
    <message id="GalleryPreviewName">
        <source>Preview</source>
        <translation>Просмотр</translation>
    </message>
</context>
</TS>
