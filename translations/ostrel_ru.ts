<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="WindowTitle">
        <source>Ostrel — photo and video import</source>
        <translation>Ostrel — импорт фото и видео</translation>
    </message>
    <message id="CatalogOpenFailedTitle">
        <source>Import catalog unavailable</source>
        <translation>Каталог импорта недоступен</translation>
    </message>
    <message id="CatalogOpenFailedMessage">
        <source>The catalog of imported files could not be opened. Ostrel keeps working, but it cannot recognise or skip files that were imported before.</source>
        <translation>Не удалось открыть каталог импортированных файлов. Ostrel продолжит работу, но не сможет распознавать и пропускать уже импортированные файлы.</translation>
    </message>
    <message id="CatalogOpenFailedClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="UnitGigabyte">
        <source>GB</source>
        <translation>ГБ</translation>
    </message>
    <message id="UnitMegabyte">
        <source>MB</source>
        <translation>МБ</translation>
    </message>
    <message id="TxtDestinationFreeSpaceFormat">
        <source>Free: {1} of {0}</source>
        <translation>Свободно: {1} из {0}</translation>
    </message>
    <message id="SectionGripName">
        <source>Drag to move this section</source>
        <translation>Перетащите, чтобы переместить раздел</translation>
    </message>
    <message id="ShortcutsTitle">
        <source>Keyboard shortcuts</source>
        <translation>Сочетания клавиш</translation>
    </message>
    <message id="ShortcutNavigate">
        <source>← → ↑ ↓ — previous or next photo</source>
        <translation>← → ↑ ↓ — предыдущий или следующий снимок</translation>
    </message>
    <message id="ShortcutNavigateGroups">
        <source>↑ ↓ with grouping on — previous or next group; ← → within the group</source>
        <translation>↑ ↓ при группировке — предыдущая или следующая группа; ← → внутри группы</translation>
    </message>
    <message id="ShortcutToggleSelect">
        <source>Space — select or deselect the photo</source>
        <translation>Пробел — выбрать снимок или снять выбор</translation>
    </message>
    <message id="ShortcutSelectAll">
        <source>Ctrl+A — select all photos</source>
        <translation>Ctrl+A — выбрать все снимки</translation>
    </message>
    <message id="ShortcutRangeSelect">
        <source>Shift+click — select a range of photos</source>
        <translation>Shift+щелчок — выбрать диапазон снимков</translation>
    </message>
    <message id="ShortcutOpenViewer">
        <source>Double-click a tile — open it in the preview</source>
        <translation>Двойной щелчок по плитке — открыть снимок в просмотре</translation>
    </message>
    <message id="ShortcutZoom">
        <source>Double-click the preview — zoom to 100 % at that point</source>
        <translation>Двойной щелчок по просмотру — увеличить до 100 % в этой точке</translation>
    </message>
    <message id="ShortcutResetZoom">
        <source>Esc — back to the fitted view</source>
        <translation>Esc — вернуться к размеру по окну</translation>
    </message>
    <message id="MtpPostActionsDisabledTooltip">
        <source>Not available for a phone or camera connected as a portable device</source>
        <translation>Недоступно для телефона или камеры, подключённых как переносное устройство</translation>
    </message>
    <message id="BtnRemoveSource">
        <source>Remove this source from the list</source>
        <translation>Убрать этот источник из списка</translation>
    </message>
    <message id="BtnRemoveEntry">
        <source>Remove from the list</source>
        <translation>Убрать из списка</translation>
    </message>
    <message id="AboutDialogTitle">
        <source>About Ostrel</source>
        <translation>О программе Ostrel</translation>
    </message>
    <message id="AboutDialogVersionFormat">
        <source>{0}, version {1}</source>
        <translation>{0}, версия {1}</translation>
    </message>
    <message id="AboutDialogCopyright">
        <source>© 2026 Halvorn. Ostrel is free software under the GNU General Public License, version 3 or later.</source>
        <translation>© 2026 Halvorn. Ostrel — свободная программа, распространяемая на условиях GNU General Public License версии 3 или более поздней.</translation>
    </message>
    <message id="AboutDialogTrademarks">
        <source>Nikon is a trademark of Nikon Corporation. Other names are trademarks of their owners.</source>
        <translation>Nikon — товарный знак Nikon Corporation. Прочие названия — товарные знаки их владельцев.</translation>
    </message>
    <message id="AboutDialogContact">
        <source>Questions and bug reports: the Ostrel project page.</source>
        <translation>Вопросы и сообщения об ошибках: страница проекта Ostrel.</translation>
    </message>
    <message id="AboutDialogComponents">
        <source>Built with Qt 6, SQLite, OpenSSL, libgphoto2, libjpeg-turbo, ffmpegthumbnailer, nlohmann-json and libsystemd. See Licences for details.</source>
        <translation>Использует Qt 6, SQLite, OpenSSL, libgphoto2, libjpeg-turbo, ffmpegthumbnailer, nlohmann-json и libsystemd. Подробнее — в разделе «Лицензии».</translation>
    </message>
    <message id="AboutDialogDisclaimer">
        <source>Ostrel checks every copy by SHA-256 before it deletes anything, but it comes with no warranty. Keep backups of photos that matter.</source>
        <translation>Ostrel проверяет каждую копию по SHA-256, прежде чем что-либо удалить, но предоставляется без каких-либо гарантий. Храните резервные копии важных снимков.</translation>
    </message>
    <message id="AboutDialogLicenses">
        <source>Licences</source>
        <translation>Лицензии</translation>
    </message>
    <message id="AboutDialogClose">
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message id="AboutLicensesTitle">
        <source>Licences</source>
        <translation>Лицензии</translation>
    </message>
    <message id="AboutLicensesBody">
        <source>Licences of the components</source>
        <translation>Ostrel — свободная программа: её можно распространять и изменять на условиях GNU General Public License, опубликованной Free Software Foundation, версии 3 или (по вашему выбору) любой более поздней версии. Программа распространяется в надежде, что она будет полезна, но БЕЗ КАКИХ-ЛИБО ГАРАНТИЙ, в том числе без подразумеваемых гарантий ТОВАРНОЙ ПРИГОДНОСТИ или ПРИГОДНОСТИ ДЛЯ ОПРЕДЕЛЁННОЙ ЦЕЛИ.

Ostrel использует следующие компоненты:

• Qt 6 (Core, Gui, Widgets, Multimedia) — GNU LGPL версии 3
• SQLite 3 — общественное достояние
• OpenSSL 3 (libcrypto) — Apache License 2.0
• libgphoto2 — GNU LGPL версии 2.1 или более поздней
• libjpeg-turbo — лицензия IJG, BSD 3-Clause и лицензия zlib
• libffmpegthumbnailer — GNU GPL версии 2 или более поздней
• библиотеки FFmpeg (libavformat для сведений о видео, а также через ffmpegthumbnailer и Qt Multimedia) — GNU LGPL версии 2.1 или более поздней
• Exiv2 (libexiv2, метаданные и превью RAW и HEIF) — GNU GPL версии 2 или более поздней
• libheif (снимки HEIF и AVIF) — GNU LGPL версии 3 или более поздней, вместе с libde265 (GNU LGPL версии 3 или более поздней), dav1d и libaom (лицензия BSD 2-Clause)
• nlohmann/json — лицензия MIT
• libsystemd (sd-bus) — GNU LGPL версии 2.1 или более поздней

Полные тексты лицензий устанавливаются вместе с библиотеками в /usr/share/doc.</translation>
    </message>
    <message id="ImageCountFormat">
        <source>Photos: {0}</source>
        <translation>Снимков: {0}</translation>
    </message>
    <message id="SelectedCountFormat">
        <source>Selected: {0}</source>
        <translation>Выбрано: {0}</translation>
    </message>
    <message id="BtnSelectAllLabel">
        <source>Select all</source>
        <translation>Выбрать все</translation>
    </message>
    <message id="BtnDeselectAll">
        <source>Deselect all</source>
        <translation>Отменить выбор</translation>
    </message>
    <message id="NewFolderDefaultName">
        <source>New folder</source>
        <translation>Новая папка</translation>
    </message>
    <message id="FolderCreateFailedMessage">
        <source>The folder could not be created.</source>
        <translation>Не удалось создать папку.</translation>
    </message>
    <message id="FolderRenameFailedMessage">
        <source>The folder could not be renamed. Check that the name is valid and not taken.</source>
        <translation>Не удалось переименовать папку. Проверьте, что имя допустимо и не занято.</translation>
    </message>
    <message id="CatalogLookupFailedTitle">
        <source>Catalog error</source>
        <translation>Ошибка каталога</translation>
    </message>
    <message id="CatalogLookupFailedMessage">
        <source>The import catalog could not be read, so files imported before cannot be skipped. Ostrel continues without the catalog.</source>
        <translation>Не удалось прочитать каталог импорта, поэтому уже импортированные файлы не могут быть пропущены. Ostrel продолжит работу без каталога.</translation>
    </message>
    <message id="CatalogLookupFailedClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="MtpSourceUnavailableTitle">
        <source>Device unavailable</source>
        <translation>Устройство недоступно</translation>
    </message>
    <message id="MtpSourceUnavailableMessage">
        <source>The phone or camera does not answer. Check that it is connected and unlocked, then choose it again.</source>
        <translation>Телефон или камера не отвечает. Проверьте, что устройство подключено и разблокировано, и выберите его снова.</translation>
    </message>
    <message id="MtpSourceUnavailableClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="ScanAccessDeniedTitle">
        <source>Source unavailable</source>
        <translation>Источник недоступен</translation>
    </message>
    <message id="ScanAccessDeniedMessage">
        <source>The source folder could not be read. It may have been removed, or you may not have permission to open it.</source>
        <translation>Не удалось прочитать папку-источник. Возможно, она удалена или у вас нет прав на её открытие.</translation>
    </message>
    <message id="ScanAccessDeniedClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="ScanPartialWarningTitle">
        <source>Some folders were skipped</source>
        <translation>Часть папок пропущена</translation>
    </message>
    <message id="ScanPartialWarningMessage">
        <source>Some folders of the source could not be read. The photos found elsewhere are shown.</source>
        <translation>Некоторые папки источника не удалось прочитать. Показаны снимки, найденные в остальных папках.</translation>
    </message>
    <message id="ScanPartialWarningClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="CatalogRequiredForDuplicatesTitle">
        <source>Catalog unavailable</source>
        <translation>Каталог недоступен</translation>
    </message>
    <message id="CatalogRequiredForDuplicatesMessage">
        <source>Skipping files already imported needs the import catalog, which is not open. Turn off “Skip files already imported” to import anyway.</source>
        <translation>Для пропуска уже импортированных файлов нужен каталог импорта, а он не открыт. Отключите «Пропускать уже импортированные», чтобы всё равно выполнить импорт.</translation>
    </message>
    <message id="CatalogRequiredForDuplicatesClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="BackupPathRequiredTitle">
        <source>No backup folder</source>
        <translation>Не выбрана папка для резервной копии</translation>
    </message>
    <message id="BackupPathRequiredMessage">
        <source>Backup is on, but no backup folder is chosen. Choose a folder or turn backup off.</source>
        <translation>Резервное копирование включено, но папка для копии не выбрана. Выберите папку или отключите резервное копирование.</translation>
    </message>
    <message id="BackupPathRequiredClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="ClearCardConfirmTitle">
        <source>Clear the card?</source>
        <translation>Очистить карту?</translation>
    </message>
    <message id="ClearCardConfirmMessage">
        <source>After a successful import every photo and video on the card will be deleted, including files that were not selected. The copies are checked first.</source>
        <translation>После успешного импорта все фото и видео на карте будут удалены, включая невыбранные файлы. Перед этим копии будут проверены.</translation>
    </message>
    <message id="ClearCardConfirmCancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="ClearCardConfirmAccept">
        <source>Import and clear</source>
        <translation>Импортировать и очистить</translation>
    </message>
    <message id="ImportFolderCreateFailedTitle">
        <source>Folder not created</source>
        <translation>Папка не создана</translation>
    </message>
    <message id="ImportFolderCreateFailedMessage">
        <source>The destination or backup folder could not be created. Check that the drive is connected and writable.</source>
        <translation>Не удалось создать папку назначения или резервной копии. Проверьте, что диск подключён и доступен для записи.</translation>
    </message>
    <message id="ImportFolderCreateFailedClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="ImportCopyFailedDetailTitle">
        <source>Some files were not copied</source>
        <translation>Часть файлов не скопирована</translation>
    </message>
    <message id="ImportCopyFailedDetailMessage">
        <source>These files could not be copied: {0}</source>
        <translation>Не удалось скопировать файлы: {0}</translation>
    </message>
    <message id="ImportCopyFailedDetailClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="ImportSummaryTitle">
        <source>Import finished with errors</source>
        <translation>Импорт завершён с ошибками</translation>
    </message>
    <message id="ImportSummaryMessage">
        <source>Copied: {0}. Failed: {1}. Skipped: {2}.</source>
        <translation>Скопировано: {0}. С ошибкой: {1}. Пропущено: {2}.</translation>
    </message>
    <message id="ImportSummaryClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="CatalogRecordFailedTitle">
        <source>Catalog not updated</source>
        <translation>Каталог не обновлён</translation>
    </message>
    <message id="CatalogRecordFailedMessage">
        <source>{0} copied files could not be recorded in the import catalog. They are copied, but may be offered again next time.</source>
        <translation>Не удалось записать в каталог импорта скопированных файлов: {0}. Файлы скопированы, но в следующий раз могут быть предложены снова.</translation>
    </message>
    <message id="CatalogRecordFailedClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="ImportVerifyFailedTitle">
        <source>Copies not confirmed</source>
        <translation>Копии не подтверждены</translation>
    </message>
    <message id="ImportVerifyFailedMessage">
        <source>The copies could not be verified again, so nothing was deleted from the source and the card was not cleared or ejected.</source>
        <translation>Повторная проверка копий не прошла, поэтому с источника ничего не удалено, а карта не очищена и не извлечена.</translation>
    </message>
    <message id="ImportVerifyFailedClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="PostImportActionFailedTitle">
        <source>Action after import failed</source>
        <translation>Действие после импорта не выполнено</translation>
    </message>
    <message id="PostImportActionFailedMessage">
        <source>The import succeeded, but deleting, clearing or ejecting the card did not complete.</source>
        <translation>Импорт выполнен, но удаление файлов, очистка или извлечение карты не завершились.</translation>
    </message>
    <message id="PostImportActionFailedClose">
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message id="SectionImportFrom">
        <source>Import from</source>
        <translation>Откуда</translation>
    </message>
    <message id="SectionImportTo">
        <source>Import to</source>
        <translation>Куда</translation>
    </message>
    <message id="SectionGroupReview">
        <source>Similar photos</source>
        <translation>Похожие снимки</translation>
    </message>
    <message id="SectionFilters">
        <source>Filters</source>
        <translation>Фильтры</translation>
    </message>
    <message id="SectionBackup">
        <source>Backup</source>
        <translation>Резервная копия</translation>
    </message>
    <message id="SectionFileInfo">
        <source>File information</source>
        <translation>Сведения о файле</translation>
    </message>
    <message id="SectionAfterImport">
        <source>After import</source>
        <translation>После импорта</translation>
    </message>
    <message id="BtnBrowse">
        <source>Browse…</source>
        <translation>Обзор…</translation>
    </message>
    <message id="BtnImport">
        <source>Import</source>
        <translation>Импорт</translation>
    </message>
    <message id="BtnAbout">
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message id="BtnShortcuts">
        <source>Keyboard shortcuts</source>
        <translation>Сочетания клавиш</translation>
    </message>
    <message id="BtnFolderNaming">
        <source>Folder name…</source>
        <translation>Имя папки…</translation>
    </message>
    <message id="ChkCreateSubfolder">
        <source>Import into a new named folder</source>
        <translation>Импортировать в новую папку</translation>
    </message>
    <message id="ChkBackupEnabled">
        <source>Make a backup copy</source>
        <translation>Делать резервную копию</translation>
    </message>
    <message id="ChkDeleteAfterCopy">
        <source>Delete imported files from the source</source>
        <translation>Удалить импортированные файлы из источника</translation>
    </message>
    <message id="ChkClearCard">
        <source>Clear the card</source>
        <translation>Очистить карту</translation>
    </message>
    <message id="ChkEjectCard">
        <source>Eject the card</source>
        <translation>Извлечь карту</translation>
    </message>
    <message id="ChkCloseAfterTransfer">
        <source>Close Ostrel after import</source>
        <translation>Закрыть Ostrel после импорта</translation>
    </message>
    <message id="ChkFilterRaw">
        <source>RAW (NEF, CR3, ARW, RAF, DNG…)</source>
        <translation>RAW (NEF, CR3, ARW, RAF, DNG…)</translation>
    </message>
    <message id="ChkFilterJpeg">
        <source>JPEG, HEIF, AVIF</source>
        <translation>JPEG, HEIF, AVIF</translation>
    </message>
    <message id="ChkFilterVideo">
        <source>Video (MP4, MOV, MTS, AVI…)</source>
        <translation>Видео (MP4, MOV, MTS, AVI…)</translation>
    </message>
    <message id="ChkExcludeDuplicates">
        <source>Skip files already imported</source>
        <translation>Пропускать уже импортированные</translation>
    </message>
    <message id="ChkGroupSimilar">
        <source>Group similar photos</source>
        <translation>Группировать похожие снимки</translation>
    </message>
    <message id="LblSimilarity">
        <source>Similarity</source>
        <translation>Сходство</translation>
    </message>
    <message id="LblSource">
        <source>Source</source>
        <translation>Источник</translation>
    </message>
    <message id="LblDestination">
        <source>Destination folder</source>
        <translation>Папка назначения</translation>
    </message>
    <message id="LblBackupFolder">
        <source>Backup folder</source>
        <translation>Папка резервной копии</translation>
    </message>
    <message id="LblLanguage">
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message id="ViewModeGridLabel">
        <source>Grid</source>
        <translation>Сетка</translation>
    </message>
    <message id="ViewModePreviewLabel">
        <source>Preview</source>
        <translation>Просмотр</translation>
    </message>
    <message id="SortOldestFirst">
        <source>Oldest first</source>
        <translation>Сначала старые</translation>
    </message>
    <message id="LowSpaceWarning">
        <source>Not enough free space for the selected files</source>
        <translation>Недостаточно места для выбранных файлов</translation>
    </message>
    <message id="LblFileName">
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message id="LblDate">
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message id="LblKind">
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message id="LblSize">
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message id="LblExposure">
        <source>Shutter</source>
        <translation>Выдержка</translation>
    </message>
    <message id="LblAperture">
        <source>Aperture</source>
        <translation>Диафрагма</translation>
    </message>
    <message id="LblIso">
        <source>ISO</source>
        <translation>ISO</translation>
    </message>
    <message id="LblFocalLength">
        <source>Focal length</source>
        <translation>Фокусное расстояние</translation>
    </message>
    <message id="LblMake">
        <source>Make</source>
        <translation>Производитель</translation>
    </message>
    <message id="LblModel">
        <source>Model</source>
        <translation>Модель</translation>
    </message>
    <message id="LblSerial">
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message id="GalleryEmpty">
        <source>Choose a source to see its photos</source>
        <translation>Выберите источник, чтобы увидеть снимки</translation>
    </message>
    <message id="ImportProgressTitle">
        <source>Importing</source>
        <translation>Импорт</translation>
    </message>
    <message id="ImportProgressCancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="BrowseSourceTitle">
        <source>Choose a source</source>
        <translation>Выбор источника</translation>
    </message>
    <message id="BrowseDestinationTitle">
        <source>Choose a destination folder</source>
        <translation>Выбор папки назначения</translation>
    </message>
    <message id="BrowseBackupTitle">
        <source>Choose a backup folder</source>
        <translation>Выбор папки для резервной копии</translation>
    </message>
    <message id="BrowseSelect">
        <source>Select</source>
        <translation>Выбрать</translation>
    </message>
    <message id="BrowseCancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="BrowseNewFolder">
        <source>New folder</source>
        <translation>Создать папку</translation>
    </message>
    <message id="BrowseRenameApply">
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message id="BrowseHomeFolder">
        <source>Home folder</source>
        <translation>Домашняя папка</translation>
    </message>
    <message id="ChkIncludeSubfolders">
        <source>Include subfolders</source>
        <translation>Включая вложенные папки</translation>
    </message>
    <message id="FolderNamingTitle">
        <source>Folder name</source>
        <translation>Имя папки</translation>
    </message>
    <message id="FolderNamingSave">
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message id="FolderNamingCancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="FolderNamingPrefixLabel">
        <source>Prefix</source>
        <translation>Префикс</translation>
    </message>
    <message id="FolderNamingSuffixLabel">
        <source>Suffix</source>
        <translation>Суффикс</translation>
    </message>
    <message id="FolderNamingNone">
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message id="FolderNamingCustom">
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message id="FolderNamingSeparatorUnderscore">
        <source>Underscore _</source>
        <translation>Подчёркивание _</translation>
    </message>
    <message id="FolderNamingSeparatorHyphen">
        <source>Hyphen -</source>
        <translation>Дефис -</translation>
    </message>
    <message id="FolderNamingSeparatorSpace">
        <source>Space</source>
        <translation>Пробел</translation>
    </message>
    <message id="FolderNamingSeparatorNone">
        <source>No separator</source>
        <translation>Без разделителя</translation>
    </message>
    <message id="FolderNamingTokenNumber">
        <source>Number</source>
        <translation>Номер</translation>
    </message>
    <message id="FolderNamingTokenDate">
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message id="FolderNamingTokenDateTime">
        <source>Date and time</source>
        <translation>Дата и время</translation>
    </message>
    <message id="FolderNamingDateFormatLabel">
        <source>Date format</source>
        <translation>Формат даты</translation>
    </message>
    <message id="FolderNamingTrailingNumberLabel">
        <source>Number</source>
        <translation>Номер</translation>
    </message>
    <message id="FolderNamingNumberLengthLabel">
        <source>Digits</source>
        <translation>Разрядов</translation>
    </message>
    <message id="FolderNamingOmitNumber">
        <source>No number at the end</source>
        <translation>Без номера в конце</translation>
    </message>
    <message id="FolderNamingIncrementNumber">
        <source>Increase the number after each import</source>
        <translation>Увеличивать номер после каждого импорта</translation>
    </message>
    <message id="FolderNamingPreviewLabel">
        <source>The folder will be named</source>
        <translation>Папка будет называться</translation>
    </message>
</context>
</TS>
