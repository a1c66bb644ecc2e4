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
    <message id="ImportBackupIncompleteTitle">
        <source>Backup incomplete</source>
        <translation>Backup incomplete</translation>
    </message>
    <message id="ImportBackupIncompleteMessage">
        <source>Only {0} of {1} files were backed up. The copies in the destination are complete; the backup is not.</source>
        <translation>Only {0} of {1} files were backed up. The copies in the destination are complete; the backup is not.</translation>
    </message>
    <message id="ImportBackupIncompleteClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="CatalogRecordsMissingTitle">
        <source>Not recorded in the catalog</source>
        <translation>Not recorded in the catalog</translation>
    </message>
    <message id="CatalogRecordsMissingMessage">
        <source>{0} copied files could not be recorded in the import catalog: {1}. They are copied, but may be offered again next time.</source>
        <translation>{0} copied files could not be recorded in the import catalog: {1}. They are copied, but may be offered again next time.</translation>
    </message>
    <message id="CatalogRecordsMissingClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="EjectNotPossibleTitle">
        <source>Card not ejected</source>
        <translation>Card not ejected</translation>
    </message>
    <message id="EjectNotPossibleMessage">
        <source>The card cannot be ejected: it is not on a removable or external drive, or it is on the system's disk. Remove it safely yourself.</source>
        <translation>The card cannot be ejected: it is not on a removable or external drive, or it is on the system's disk. Remove it safely yourself.</translation>
    </message>
    <message id="EjectNotPossibleClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="JournalRecordsMissingTitle">
        <source>Journal incomplete</source>
        <translation>Journal incomplete</translation>
    </message>
    <message id="JournalRecordsMissingMessage">
        <source>The import journal could not record the delete of {0} files: {1}. Each was deleted only after its copies were checked.</source>
        <translation>The import journal could not record the delete of {0} files: {1}. Each was deleted only after its copies were checked.</translation>
    </message>
    <message id="JournalRecordsMissingClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
