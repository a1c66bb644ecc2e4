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
    <message id="GalleryItemCountName">
        <source>Number of photos</source>
        <translation>Число снимков</translation>
    </message>
    <message id="GallerySelectedCountName">
        <source>Number of selected photos</source>
        <translation>Число выбранных снимков</translation>
    </message>
    <message id="GalleryExposureSummaryName">
        <source>Exposure summary</source>
        <translation>Сводка экспозиции</translation>
    </message>
</context>
</TS>
