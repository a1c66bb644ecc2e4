<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="TileImportedBadge">
        <source>imported</source>
        <translation>imported</translation>
    </message>
    <message id="TileImportedTip">
        <source>Imported to {0} on {1}</source>
        <translation>Imported to {0} on {1}</translation>
    </message>
    <message id="TileImportedNowhere">
        <source>an unknown folder</source>
        <translation>an unknown folder</translation>
    </message>
    <message id="TileImportedNowhen">
        <source>an unknown date</source>
        <translation>an unknown date</translation>
    </message>
    <message id="SectionChoosing">
        <source>Choosing</source>
        <translation>Choosing</translation>
    </message>
    <message id="LblPairImport">
        <source>RAW+JPEG pairs import</source>
        <translation>RAW+JPEG pairs import</translation>
    </message>
    <message id="PairImportBoth">
        <source>Both files</source>
        <translation>Both files</translation>
    </message>
    <message id="PairImportRaw">
        <source>RAW only</source>
        <translation>RAW only</translation>
    </message>
    <message id="PairImportPicture">
        <source>JPEG or HEIF only</source>
        <translation>JPEG or HEIF only</translation>
    </message>
    <message id="ChkAdvanceAfterMark">
        <source>Move to the next photo after marking</source>
        <translation>Move to the next photo after marking</translation>
    </message>
    <message id="LblMarkFilter">
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message id="MarkFilterAll">
        <source>All photos</source>
        <translation>All photos</translation>
    </message>
    <message id="MarkFilterPicks">
        <source>Picks only</source>
        <translation>Picks only</translation>
    </message>
    <message id="MarkFilterNoRejects">
        <source>All but rejects</source>
        <translation>All but rejects</translation>
    </message>
    <message id="BtnSelectPicks">
        <source>Select picks</source>
        <translation>Select picks</translation>
    </message>
    <message id="ChkShowFileNames">
        <source>File names under the photos</source>
        <translation>File names under the photos</translation>
    </message>
    <message id="LblShootGap">
        <source>Split into shoots after a pause of</source>
        <translation>Split into shoots after a pause of</translation>
    </message>
    <message id="ShootGapOff">
        <source>off</source>
        <translation>off</translation>
    </message>
    <message id="ShootGapMinutes">
        <source>{0} min</source>
        <translation>{0} min</translation>
    </message>
    <message id="BtnNewestShoot">
        <source>Newest shoot</source>
        <translation>Newest shoot</translation>
    </message>
    <message id="ShootListName">
        <source>Shoots</source>
        <translation>Shoots</translation>
    </message>
    <message id="ShootPartlySelected">
        <source>partly selected</source>
        <translation>partly selected</translation>
    </message>
    <message id="ShootHeader">
        <source>{0} – {1} · shots: {2}</source>
        <translation>{0} – {1} · shots: {2}</translation>
    </message>
    <message id="BtnPick">
        <source>Pick (P)</source>
        <translation>Pick (P)</translation>
    </message>
    <message id="BtnReject">
        <source>Reject (X)</source>
        <translation>Reject (X)</translation>
    </message>
    <message id="BtnUnmark">
        <source>Clear mark (U)</source>
        <translation>Clear mark (U)</translation>
    </message>
    <message id="ShortcutMarks">
        <source>P / X / U — pick, reject, clear the mark</source>
        <translation>P / X / U — pick, reject, clear the mark</translation>
    </message>
</context>
</TS>
