<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="ChkFilterRawTip">
        <source>Raw files of every camera: NEF, NRW, CR2, CR3, CRW, ARW, SR2, SRF, RAF, ORF, RW2, PEF, DNG, SRW, 3FR, IIQ, ERF, MRW, MOS, X3F</source>
        <translation>RAW-файлы любых камер: NEF, NRW, CR2, CR3, CRW, ARW, SR2, SRF, RAF, ORF, RW2, PEF, DNG, SRW, 3FR, IIQ, ERF, MRW, MOS, X3F</translation>
    </message>
    <message id="ChkFilterJpegTip">
        <source>Pictures: JPG, JPEG, JPE, HEIF, HEIC, HIF, AVIF</source>
        <translation>Снимки: JPG, JPEG, JPE, HEIF, HEIC, HIF, AVIF</translation>
    </message>
    <message id="ChkFilterVideoTip">
        <source>Videos: MP4, MOV, M4V, MTS, M2TS, M2T, 3GP, AVI, MPG, MOD, TOD</source>
        <translation>Видео: MP4, MOV, M4V, MTS, M2TS, M2T, 3GP, AVI, MPG, MOD, TOD</translation>
    </message>
    <message id="LblVideoRotation">
        <source>Rotation</source>
        <translation>Поворот</translation>
    </message>
</context>
</TS>
