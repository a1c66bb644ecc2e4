<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="ImportFoldersOverlapTitle">
        <source>Folders overlap</source>
        <translation>Папки пересекаются</translation>
    </message>
    <message id="ImportFoldersOverlapMessage">
        <source>The source, the destination and the backup folder must be different folders: the copies would land on the files they copy. Nothing was copied.</source>
        <translation>Источник, папка назначения и папка резервной копии должны быть разными папками: иначе копии попадут туда же, откуда копируются. Ничего не скопировано.</translation>
    </message>
    <message id="ImportFoldersOverlapClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
</TS>
