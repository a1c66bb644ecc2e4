<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="DeviceHeldTitle">
        <source>Camera in use</source>
        <translation>Camera in use</translation>
    </message>
    <message id="DeviceHeldMessage">
        <source>“{0}” is held by another program. Close the program that opened the camera, then choose the camera again.</source>
        <translation>“{0}” is held by another program. Close the program that opened the camera, then choose the camera again.</translation>
    </message>
    <message id="DeviceHeldClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="DeviceHeldByGvfsTitle">
        <source>Camera in use</source>
        <translation>Camera in use</translation>
    </message>
    <message id="DeviceHeldByGvfsMessage">
        <source>“{0}” is held by the desktop, which opened it as a drive (gvfs). Unmount the camera in the file manager, or in a terminal run “gio mount -l” to find its gphoto2:// address and “gio mount -u” with that address; then choose the camera again.</source>
        <translation>“{0}” is held by the desktop, which opened it as a drive (gvfs). Unmount the camera in the file manager, or in a terminal run “gio mount -l” to find its gphoto2:// address and “gio mount -u” with that address; then choose the camera again.</translation>
    </message>
    <message id="DeviceHeldByGvfsClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="SourceNewlyConnectedFormat">
        <source>{0} — just connected</source>
        <translation>{0} — just connected</translation>
    </message>
    <message id="SourceUnavailableTooltip">
        <source>Not connected: {0}</source>
        <translation>Not connected: {0}</translation>
    </message>
</context>
</TS>
