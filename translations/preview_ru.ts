<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="PreviewPlay">
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message id="PreviewPause">
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message id="PreviewPosition">
        <source>Playback position</source>
        <translation>Позиция воспроизведения</translation>
    </message>
    <message id="PreviewZoomedName">
        <source>Preview at actual size</source>
        <translation>Просмотр в натуральную величину</translation>
    </message>
</context>
</TS>
