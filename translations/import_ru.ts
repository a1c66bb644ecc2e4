<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="ImportProgressFilesFormat">
        <source>{0} of {1} files</source>
        <translation>Файлов: {0} из {1}</translation>
    </message>
    <message id="ImportProgressBytesFormat">
        <source>{0} of {1} copied</source>
        <translation>Скопировано {0} из {1}</translation>
    </message>
    <message id="ImportProgressSpeedFormat">
        <source>{0}/s</source>
        <translation>{0}/с</translation>
    </message>
    <message id="ImportProgressTimeLeftSeconds">
        <source>About {0} s left</source>
        <translation>Осталось около {0} с</translation>
    </message>
    <message id="ImportProgressTimeLeftMinutes">
        <source>About {0} min left</source>
        <translation>Осталось около {0} мин</translation>
    </message>
    <message id="ImportProgressTimeLeftHours">
        <source>About {0} h {1} min left</source>
        <translation>Осталось около {0} ч {1} мин</translation>
    </message>
    <message id="ImportProgressTimeLeftUnknown">
        <source>Measuring the speed…</source>
        <translation>Измеряется скорость…</translation>
    </message>
    <message id="ImportProgressUnitByte">
        <source>B</source>
        <translation>Б</translation>
    </message>
    <message id="ImportProgressUnitKilobyte">
        <source>KB</source>
        <translation>КБ</translation>
    </message>
    <message id="ImportNotificationDone">
        <source>Import complete</source>
        <translation>Импорт завершён</translation>
    </message>
    <message id="ImportNotificationCancelled">
        <source>Import cancelled</source>
        <translation>Импорт отменён</translation>
    </message>
    <message id="ImportNotificationProblems">
        <source>Import finished with problems</source>
        <translation>Импорт завершён с ошибками</translation>
    </message>
</context>
</TS>
