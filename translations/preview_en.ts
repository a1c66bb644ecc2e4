<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="PreviewPlay">
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message id="PreviewPause">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="PreviewPosition">
        <source>Playback position</source>
        <translation>Playback position</translation>
    </message>
    <message id="PreviewZoomedName">
        <source>Preview at actual size</source>
        <translation>Preview at actual size</translation>
    </message>
</context>
</TS>
