<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="TileImportedBadge">
        <source>imported</source>
        <translation>импортирован</translation>
    </message>
    <message id="TileImportedTip">
        <source>Imported to {0} on {1}</source>
        <translation>Импортирован в {0}, {1}</translation>
    </message>
    <message id="TileImportedNowhere">
        <source>an unknown folder</source>
        <translation>неизвестную папку</translation>
    </message>
    <message id="TileImportedNowhen">
        <source>an unknown date</source>
        <translation>дата неизвестна</translation>
    </message>
    <message id="SectionChoosing">
        <source>Choosing</source>
        <translation>Отбор</translation>
    </message>
    <message id="LblPairImport">
        <source>RAW+JPEG pairs import</source>
        <translation>Из пары RAW+JPEG импортировать</translation>
    </message>
    <message id="PairImportBoth">
        <source>Both files</source>
        <translation>Оба файла</translation>
    </message>
    <message id="PairImportRaw">
        <source>RAW only</source>
        <translation>Только RAW</translation>
    </message>
    <message id="PairImportPicture">
        <source>JPEG or HEIF only</source>
        <translation>Только JPEG или HEIF</translation>
    </message>
    <message id="ChkAdvanceAfterMark">
        <source>Move to the next photo after marking</source>
        <translation>К следующему снимку после отметки</translation>
    </message>
    <message id="LblMarkFilter">
        <source>Show</source>
        <translation>Показывать</translation>
    </message>
    <message id="MarkFilterAll">
        <source>All photos</source>
        <translation>Все снимки</translation>
    </message>
    <message id="MarkFilterPicks">
        <source>Picks only</source>
        <translation>Только отобранные</translation>
    </message>
    <message id="MarkFilterNoRejects">
        <source>All but rejects</source>
        <translation>Все, кроме отклонённых</translation>
    </message>
    <message id="BtnSelectPicks">
        <source>Select picks</source>
        <translation>Выбрать отобранные</translation>
    </message>
    <message id="ChkShowFileNames">
        <source>File names under the photos</source>
        <translation>Имена файлов под снимками</translation>
    </message>
    <message id="LblShootGap">
        <source>Split into shoots after a pause of</source>
        <translation>Делить на съёмки после перерыва</translation>
    </message>
    <message id="ShootGapOff">
        <source>off</source>
        <translation>не делить</translation>
    </message>
    <message id="ShootGapMinutes">
        <source>{0} min</source>
        <translation>{0} мин</translation>
    </message>
    <message id="BtnNewestShoot">
        <source>Newest shoot</source>
        <translation>Последняя съёмка</translation>
    </message>
    <message id="ShootListName">
        <source>Shoots</source>
        <translation>Съёмки</translation>
    </message>
    <message id="ShootPartlySelected">
        <source>partly selected</source>
        <translation>выбрана частично</translation>
    </message>
    <message id="ShootHeader">
        <source>{0} – {1} · shots: {2}</source>
        <translation>{0} – {1} · снимков: {2}</translation>
    </message>
    <message id="BtnPick">
        <source>Pick (P)</source>
        <translation>Отобрать (P)</translation>
    </message>
    <message id="BtnReject">
        <source>Reject (X)</source>
        <translation>Отклонить (X)</translation>
    </message>
    <message id="BtnUnmark">
        <source>Clear mark (U)</source>
        <translation>Снять отметку (U)</translation>
    </message>
    <message id="ShortcutMarks">
        <source>P / X / U — pick, reject, clear the mark</source>
        <translation>P / X / U — отобрать, отклонить, снять отметку</translation>
    </message>
</context>
</TS>
