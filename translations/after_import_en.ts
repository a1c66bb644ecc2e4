<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="SummaryDeletedFormat">
        <source>Deleted from the source: {0} files.</source>
        <translation>Deleted from the source: {0} files.</translation>
    </message>
    <message id="SummaryClearedFormat">
        <source>Card cleared: {0} files deleted.</source>
        <translation>Card cleared: {0} files deleted.</translation>
    </message>
    <message id="SummaryDeleteKeptFormat">
        <source>{0} files stay on the source: they could not be deleted or their copies no longer matched.</source>
        <translation>{0} files stay on the source: they could not be deleted or their copies no longer matched.</translation>
    </message>
    <message id="SummaryDeleteStoppedFormat">
        <source>Deleting was stopped: {0} files stay on the source.</source>
        <translation>Deleting was stopped: {0} files stay on the source.</translation>
    </message>
    <message id="SummaryDeleteNotVerified">
        <source>Nothing was deleted: the copies could not be checked again.</source>
        <translation>Nothing was deleted: the copies could not be checked again.</translation>
    </message>
    <message id="SummaryDeleteNotRun">
        <source>Nothing was deleted: files are deleted only after every file was copied and checked.</source>
        <translation>Nothing was deleted: files are deleted only after every file was copied and checked.</translation>
    </message>
    <message id="SummaryEjected">
        <source>The card was ejected.</source>
        <translation>The card was ejected.</translation>
    </message>
    <message id="SummaryEjectFailed">
        <source>The card could not be ejected.</source>
        <translation>The card could not be ejected.</translation>
    </message>
    <message id="SummaryEjectNotApplicable">
        <source>The card was not ejected: it is not a removable disk, or it holds the copies.</source>
        <translation>The card was not ejected: it is not a removable disk, or it holds the copies.</translation>
    </message>
    <message id="SummaryEjectNotRun">
        <source>The card was not ejected, because files stay on it.</source>
        <translation>The card was not ejected, because files stay on it.</translation>
    </message>
    <message id="SummaryEjectNotVerified">
        <source>The card was not ejected: the copies could not be checked again.</source>
        <translation>The card was not ejected: the copies could not be checked again.</translation>
    </message>
    <message id="SummaryRecordsMissingFormat">
        <source>{0} records of this import could not be written to the catalog or the journal; the import is not marked as successful.</source>
        <translation>{0} records of this import could not be written to the catalog or the journal; the import is not marked as successful.</translation>
    </message>
</context>
</TS>
