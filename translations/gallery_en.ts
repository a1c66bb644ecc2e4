<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="GalleryGridName">
        <source>Photo grid</source>
        <translation>Photo grid</translation>
    </message>
    <message id="GalleryFilmstripName">
        <source>Filmstrip</source>
        <translation>Filmstrip</translation>
    </message>
    <message id="GalleryGroupReviewName">
        <source>Photos of the group</source>
        <translation>Photos of the group</translation>
    </message>
    <message id="GalleryPreviewName">
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
</context>
</TS>
