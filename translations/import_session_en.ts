<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="ImportFoldersOverlapTitle">
        <source>Folders overlap</source>
        <translation>Folders overlap</translation>
    </message>
    <message id="ImportFoldersOverlapMessage">
        <source>The source, the destination and the backup folder must be different folders: the copies would land on the files they copy. Nothing was copied.</source>
        <translation>The source, the destination and the backup folder must be different folders: the copies would land on the files they copy. Nothing was copied.</translation>
    </message>
    <message id="ImportFoldersOverlapClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
