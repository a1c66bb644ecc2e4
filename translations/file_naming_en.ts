<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="NamingDateFolders">
        <source>One folder per capture date</source>
        <translation>One folder per capture date</translation>
    </message>
    <message id="NamingDateFoldersHelp">
        <source>Each file goes into a folder named by the day it was taken, with the prefix, separators, date form, suffix and number above; one import can fill several folders.</source>
        <translation>Each file goes into a folder named by the day it was taken, with the prefix, separators, date form, suffix and number above; one import can fill several folders.</translation>
    </message>
    <message id="NamingYearFolder">
        <source>Inside a folder for the year</source>
        <translation>Inside a folder for the year</translation>
    </message>
    <message id="NamingFilesTitle">
        <source>File names</source>
        <translation>File names</translation>
    </message>
    <message id="RenameFiles">
        <source>Rename files</source>
        <translation>Rename files</translation>
    </message>
    <message id="RenameTemplateLabel">
        <source>Name template</source>
        <translation>Name template</translation>
    </message>
    <message id="RenameTemplateHelp">
        <source>Tokens: {name} original name, {number} its number, {date:YYYYMMDD} capture date, {time} capture time, {seq:4} sequence, {model} camera model, {job} job code; anything else is kept as typed.</source>
        <translation>Tokens: {name} original name, {number} its number, {date:YYYYMMDD} capture date, {time} capture time, {seq:4} sequence, {model} camera model, {job} job code; anything else is kept as typed.</translation>
    </message>
    <message id="RenameTokenName">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="RenameTokenNumber">
        <source>Number</source>
        <translation>Number</translation>
    </message>
    <message id="RenameTokenDate">
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message id="RenameTokenTime">
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message id="RenameTokenSequence">
        <source>Sequence</source>
        <translation>Sequence</translation>
    </message>
    <message id="RenameTokenModel">
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message id="RenameTokenJob">
        <source>Job code</source>
        <translation>Job code</translation>
    </message>
    <message id="RenameInsertTokenName">
        <source>Insert: {0}</source>
        <translation>Insert: {0}</translation>
    </message>
    <message id="RenameDateFormatLabel">
        <source>Date form in names</source>
        <translation>Date form in names</translation>
    </message>
    <message id="RenameSequenceKindLabel">
        <source>Sequence counted</source>
        <translation>Sequence counted</translation>
    </message>
    <message id="RenameSequenceDigitsLabel">
        <source>Sequence digits</source>
        <translation>Sequence digits</translation>
    </message>
    <message id="RenameExtensionCaseLabel">
        <source>Extension</source>
        <translation>Extension</translation>
    </message>
    <message id="RenameSequencePerImport">
        <source>per import</source>
        <translation>per import</translation>
    </message>
    <message id="RenameSequencePerDay">
        <source>per capture day</source>
        <translation>per capture day</translation>
    </message>
    <message id="RenameSequenceStored">
        <source>across imports</source>
        <translation>across imports</translation>
    </message>
    <message id="RenameExtensionAsIs">
        <source>as it is</source>
        <translation>as it is</translation>
    </message>
    <message id="RenameExtensionLower">
        <source>lower case</source>
        <translation>lower case</translation>
    </message>
    <message id="RenameExtensionUpper">
        <source>upper case</source>
        <translation>upper case</translation>
    </message>
    <message id="RenameTemplateInvalid">
        <source>This template cannot name files: check the braces and the tokens, and leave out " * / : &lt; &gt; ? \ |.</source>
        <translation>This template cannot name files: check the braces and the tokens, and leave out " * / : &lt; &gt; ? \ |.</translation>
    </message>
    <message id="RenameExampleJob">
        <source>JOB</source>
        <translation>JOB</translation>
    </message>
    <message id="RenameExampleFormat">
        <source>Example: {0} → {1}</source>
        <translation>Example: {0} → {1}</translation>
    </message>
    <message id="JobCodeTitle">
        <source>Job code</source>
        <translation>Job code</translation>
    </message>
    <message id="JobCodeMessage">
        <source>The file names of this import carry a job code. Which job is it?</source>
        <translation>The file names of this import carry a job code. Which job is it?</translation>
    </message>
    <message id="JobCodeLabel">
        <source>Job code</source>
        <translation>Job code</translation>
    </message>
    <message id="JobCodeAccept">
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message id="JobCodeCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="PlanViewName">
        <source>Where the files will go</source>
        <translation>Where the files will go</translation>
    </message>
    <message id="PlanHeadingFormat">
        <source>Into {0}:</source>
        <translation>Into {0}:</translation>
    </message>
    <message id="PlanThisFolder">
        <source>this folder</source>
        <translation>this folder</translation>
    </message>
    <message id="PlanNewFolder">
        <source>new</source>
        <translation>new</translation>
    </message>
    <message id="PlanFilesCount">
        <source>files: {0}</source>
        <translation>files: {0}</translation>
    </message>
    <message id="PlanMoreFolders">
        <source>… and {0} more folders</source>
        <translation>… and {0} more folders</translation>
    </message>
    <message id="PlanClashFormat">
        <source>Names already taken by other files ({0}), renamed: {1}</source>
        <translation>Names already taken by other files ({0}), renamed: {1}</translation>
    </message>
    <message id="PlanClashMore">
        <source>and {0} more</source>
        <translation>and {0} more</translation>
    </message>
    <message id="SummaryRenamedFormat">
        <source>Renamed because the name was taken ({0}): {1}</source>
        <translation>Renamed because the name was taken ({0}): {1}</translation>
    </message>
    <message id="SummaryRenamedMore">
        <source>and {0} more</source>
        <translation>and {0} more</translation>
    </message>
</context>
</TS>
