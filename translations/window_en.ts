<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="SummaryTitleDone">
        <source>Import finished</source>
        <translation>Import finished</translation>
    </message>
    <message id="SummaryTitleProblems">
        <source>Import finished with problems</source>
        <translation>Import finished with problems</translation>
    </message>
    <message id="SummaryTitleCancelled">
        <source>Import cancelled</source>
        <translation>Import cancelled</translation>
    </message>
    <message id="SummaryTitleNotStarted">
        <source>Import did not start</source>
        <translation>Import did not start</translation>
    </message>
    <message id="SummaryFilesFormat">
        <source>Files copied: {0} of {1} ({2})</source>
        <translation>Files copied: {0} of {1} ({2})</translation>
    </message>
    <message id="SummaryAlreadyPresentFormat">
        <source>already in the folder: {0}</source>
        <translation>already in the folder: {0}</translation>
    </message>
    <message id="SummaryTimeFormat">
        <source>took {0}</source>
        <translation>took {0}</translation>
    </message>
    <message id="SummaryDurationSeconds">
        <source>{0} s</source>
        <translation>{0} s</translation>
    </message>
    <message id="SummaryDurationMinutes">
        <source>{0} min {1} s</source>
        <translation>{0} min {1} s</translation>
    </message>
    <message id="SummaryDurationHours">
        <source>{0} h {1} min</source>
        <translation>{0} h {1} min</translation>
    </message>
    <message id="SummaryDestinationFormat">
        <source>Folder: {0}</source>
        <translation>Folder: {0}</translation>
    </message>
    <message id="SummaryDestinationFailed">
        <source>The destination folder could not be created; nothing was copied.</source>
        <translation>The destination folder could not be created; nothing was copied.</translation>
    </message>
    <message id="SummaryBackupFormat">
        <source>Backup: {0} of {1} files in {2}</source>
        <translation>Backup: {0} of {1} files in {2}</translation>
    </message>
    <message id="SummaryBackupNotMade">
        <source>Backup: not made, because not every file reached the destination</source>
        <translation>Backup: not made, because not every file reached the destination</translation>
    </message>
    <message id="SummaryBackupFolderFailed">
        <source>Backup: the backup folder could not be created or lies inside the destination</source>
        <translation>Backup: the backup folder could not be created or lies inside the destination</translation>
    </message>
    <message id="SummaryLeftFormat">
        <source>Not copied ({0}): {1}</source>
        <translation>Not copied ({0}): {1}</translation>
    </message>
    <message id="SummaryLeftMore">
        <source>and {0} more</source>
        <translation>and {0} more</translation>
    </message>
    <message id="SummaryBackupSuffix">
        <source>(backup)</source>
        <translation>(backup)</translation>
    </message>
    <message id="SummaryReasonMissing">
        <source>the file is gone from the source</source>
        <translation>the file is gone from the source</translation>
    </message>
    <message id="SummaryReasonNotReached">
        <source>not reached before the import stopped</source>
        <translation>not reached before the import stopped</translation>
    </message>
    <message id="SummaryReasonMismatch">
        <source>the copy did not match the original</source>
        <translation>the copy did not match the original</translation>
    </message>
    <message id="SummaryReasonDiskFull">
        <source>no space left</source>
        <translation>no space left</translation>
    </message>
    <message id="SummaryReasonAccess">
        <source>access denied</source>
        <translation>access denied</translation>
    </message>
    <message id="SummaryReasonReadOnly">
        <source>the folder is read-only</source>
        <translation>the folder is read-only</translation>
    </message>
    <message id="SummaryReasonError">
        <source>error {0}</source>
        <translation>error {0}</translation>
    </message>
    <message id="SummaryReceiptFormat">
        <source>Receipt of this import: {0}</source>
        <translation>Receipt of this import: {0}</translation>
    </message>
    <message id="SummaryOpenFolder">
        <source>Open folder</source>
        <translation>Open folder</translation>
    </message>
    <message id="SummaryClose">
        <source>Close summary</source>
        <translation>Close summary</translation>
    </message>
    <message id="SummaryNothingTitle">
        <source>Nothing to import</source>
        <translation>Nothing to import</translation>
    </message>
    <message id="SummaryNothingMessage">
        <source>All selected files were imported before.</source>
        <translation>All selected files were imported before.</translation>
    </message>
    <message id="ImportProgressBytesDoneFormat">
        <source>{0} of {1} done</source>
        <translation>{0} of {1} done</translation>
    </message>
    <message id="ImportProgressBackupFilesFormat">
        <source>Backup: {0} of {1} files</source>
        <translation>Backup: {0} of {1} files</translation>
    </message>
    <message id="ImportProgressChecking">
        <source>Checking files already in the destination…</source>
        <translation>Checking files already in the destination…</translation>
    </message>
    <message id="SidePanelName">
        <source>Side panel</source>
        <translation>Side panel</translation>
    </message>
    <message id="MainSplitterName">
        <source>Side panel and photos</source>
        <translation>Side panel and photos</translation>
    </message>
    <message id="MainSplitterHandleName">
        <source>Side panel width (Left and Right arrows)</source>
        <translation>Side panel width (Left and Right arrows)</translation>
    </message>
    <message id="SectionMoveHint">
        <source>Alt+Up and Alt+Down move this section</source>
        <translation>Alt+Up and Alt+Down move this section</translation>
    </message>
    <message id="ChooseDestinationHint">
        <source>Choose a destination folder</source>
        <translation>Choose a destination folder</translation>
    </message>
    <message id="FolderTreeColumnName">
        <source>Folders</source>
        <translation>Folders</translation>
    </message>
    <message id="FolderPathLabel">
        <source>Folder path</source>
        <translation>Folder path</translation>
    </message>
    <message id="FolderPathNotFound">
        <source>There is no folder at this path.</source>
        <translation>There is no folder at this path.</translation>
    </message>
    <message id="PreviewNothingFocused">
        <source>Choose a photo to see it here</source>
        <translation>Choose a photo to see it here</translation>
    </message>
    <message id="PreviewCannotShow">
        <source>This file cannot be shown</source>
        <translation>This file cannot be shown</translation>
    </message>
    <message id="NamingLeftSeparatorName">
        <source>Separator after the prefix</source>
        <translation>Separator after the prefix</translation>
    </message>
    <message id="NamingMiddleTokenName">
        <source>Middle of the name</source>
        <translation>Middle of the name</translation>
    </message>
    <message id="NamingRightSeparatorName">
        <source>Separator before the suffix</source>
        <translation>Separator before the suffix</translation>
    </message>
    <message id="NamingNumberSeparatorName">
        <source>Separator before the number</source>
        <translation>Separator before the number</translation>
    </message>
</context>
</TS>
