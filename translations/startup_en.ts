<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="StartupUsage">
        <source>usage: ostrel [FOLDER | file://URI]</source>
        <translation>usage: ostrel [FOLDER | file://URI]
       ostrel --help | --version

Opens the Ostrel window. A folder or a mounted card, given as a path or as a file:// URI,
becomes the source and is scanned. When Ostrel is already running, its window is raised and
takes the folder. See ostrel(1).</translation>
    </message>
    <message id="StartupUnknownOption">
        <source>ostrel: unknown option '{0}' (see ostrel --help)</source>
        <translation>ostrel: unknown option '{0}' (see ostrel --help)</translation>
    </message>
    <message id="StartupNotAFolder">
        <source>ostrel: '{0}' is not a local folder; it is left out</source>
        <translation>ostrel: '{0}' is not a local folder; it is left out</translation>
    </message>
    <message id="StartupNoAnswer">
        <source>ostrel: the running Ostrel window did not answer; this one opens on its own</source>
        <translation>ostrel: the running Ostrel window did not answer; this one opens on its own</translation>
    </message>
    <message id="ImportNotificationOpenFolder">
        <source>Open folder</source>
        <translation>Open folder</translation>
    </message>
</context>
</TS>
