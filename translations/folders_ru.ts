<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="DeviceHeldTitle">
        <source>Camera in use</source>
        <translation>Камера занята</translation>
    </message>
    <message id="DeviceHeldMessage">
        <source>“{0}” is held by another program. Close the program that opened the camera, then choose the camera again.</source>
        <translation>Камеру «{0}» заняла другая программа. Закройте программу, которая открыла камеру, и выберите камеру снова.</translation>
    </message>
    <message id="DeviceHeldClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="DeviceHeldByGvfsTitle">
        <source>Camera in use</source>
        <translation>Камера занята</translation>
    </message>
    <message id="DeviceHeldByGvfsMessage">
        <source>“{0}” is held by the desktop, which opened it as a drive (gvfs). Unmount the camera in the file manager, or in a terminal run “gio mount -l” to find its gphoto2:// address and “gio mount -u” with that address; then choose the camera again.</source>
        <translation>Камеру «{0}» занял рабочий стол: он открыл её как диск (gvfs). Отключите камеру в файловом менеджере или выполните в терминале «gio mount -l», найдите её адрес gphoto2:// и выполните «gio mount -u» с этим адресом; затем выберите камеру снова.</translation>
    </message>
    <message id="DeviceHeldByGvfsClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="SourceNewlyConnectedFormat">
        <source>{0} — just connected</source>
        <translation>{0} — только что подключено</translation>
    </message>
    <message id="SourceUnavailableTooltip">
        <source>Not connected: {0}</source>
        <translation>Не подключено: {0}</translation>
    </message>
</context>
</TS>
