<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="ImportProgressFilesFormat">
        <source>{0} of {1} files</source>
        <translation>{0} of {1} files</translation>
    </message>
    <message id="ImportProgressBytesFormat">
        <source>{0} of {1} copied</source>
        <translation>{0} of {1} copied</translation>
    </message>
    <message id="ImportProgressSpeedFormat">
        <source>{0}/s</source>
        <translation>{0}/s</translation>
    </message>
    <message id="ImportProgressTimeLeftSeconds">
        <source>About {0} s left</source>
        <translation>About {0} s left</translation>
    </message>
    <message id="ImportProgressTimeLeftMinutes">
        <source>About {0} min left</source>
        <translation>About {0} min left</translation>
    </message>
    <message id="ImportProgressTimeLeftHours">
        <source>About {0} h {1} min left</source>
        <translation>About {0} h {1} min left</translation>
    </message>
    <message id="ImportProgressTimeLeftUnknown">
        <source>Measuring the speed…</source>
        <translation>Measuring the speed…</translation>
    </message>
    <message id="ImportProgressUnitByte">
        <source>B</source>
        <translation>B</translation>
    </message>
    <message id="ImportProgressUnitKilobyte">
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message id="ImportNotificationDone">
        <source>Import complete</source>
        <translation>Import complete</translation>
    </message>
    <message id="ImportNotificationCancelled">
        <source>Import cancelled</source>
        <translation>Import cancelled</translation>
    </message>
    <message id="ImportNotificationProblems">
        <source>Import finished with problems</source>
        <translation>Import finished with problems</translation>
    </message>
</context>
</TS>
