<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="StartupUsage">
        <source>usage: ostrel [FOLDER | file://URI]</source>
        <translation>использование: ostrel [ПАПКА | file://URI]
       ostrel --help | --version

Открывает окно Ostrel. Папка или подключённая карта памяти, заданная путём или адресом
file://, становится источником и сканируется. Если Ostrel уже запущен, его окно выходит
на передний план и получает эту папку. Подробнее: ostrel(1).</translation>
    </message>
    <message id="StartupUnknownOption">
        <source>ostrel: unknown option '{0}' (see ostrel --help)</source>
        <translation>ostrel: неизвестный параметр «{0}» (см. ostrel --help)</translation>
    </message>
    <message id="StartupNotAFolder">
        <source>ostrel: '{0}' is not a local folder; it is left out</source>
        <translation>ostrel: «{0}» не является локальной папкой и пропущен</translation>
    </message>
    <message id="StartupNoAnswer">
        <source>ostrel: the running Ostrel window did not answer; this one opens on its own</source>
        <translation>ostrel: запущенное окно Ostrel не ответило; это окно открывается отдельно</translation>
    </message>
    <message id="ImportNotificationOpenFolder">
        <source>Open folder</source>
        <translation>Открыть папку</translation>
    </message>
</context>
</TS>
