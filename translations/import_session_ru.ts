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
    <message id="ImportBackupIncompleteTitle">
        <source>Backup incomplete</source>
        <translation>Резервная копия неполная</translation>
    </message>
    <message id="ImportBackupIncompleteMessage">
        <source>Only {0} of {1} files were backed up. The copies in the destination are complete; the backup is not.</source>
        <translation>В резервную копию скопировано только {0} из {1} файлов. Копии в папке назначения полные, резервная копия — нет.</translation>
    </message>
    <message id="ImportBackupIncompleteClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="CatalogRecordsMissingTitle">
        <source>Not recorded in the catalog</source>
        <translation>Не записано в каталог</translation>
    </message>
    <message id="CatalogRecordsMissingMessage">
        <source>{0} copied files could not be recorded in the import catalog: {1}. They are copied, but may be offered again next time.</source>
        <translation>Не удалось записать в каталог импорта скопированные файлы ({0}): {1}. Они скопированы, но в следующий раз могут быть предложены снова.</translation>
    </message>
    <message id="CatalogRecordsMissingClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="EjectNotPossibleTitle">
        <source>Card not ejected</source>
        <translation>Карта не извлечена</translation>
    </message>
    <message id="EjectNotPossibleMessage">
        <source>The card cannot be ejected: it is not on a removable or external drive, or it is on the system's disk. Remove it safely yourself.</source>
        <translation>Карту нельзя извлечь: она не на съёмном или внешнем диске либо на системном диске. Извлеките её безопасно сами.</translation>
    </message>
    <message id="EjectNotPossibleClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="JournalRecordsMissingTitle">
        <source>Journal incomplete</source>
        <translation>Журнал неполный</translation>
    </message>
    <message id="JournalRecordsMissingMessage">
        <source>The import journal could not record the delete of {0} files: {1}. Each was deleted only after its copies were checked.</source>
        <translation>В журнал импорта не удалось записать удаление файлов ({0}): {1}. Каждый удалён только после проверки его копий.</translation>
    </message>
    <message id="JournalRecordsMissingClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
</TS>
