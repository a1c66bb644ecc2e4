<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="SummaryTitleDone">
        <source>Import finished</source>
        <translation>Импорт завершён</translation>
    </message>
    <message id="SummaryTitleProblems">
        <source>Import finished with problems</source>
        <translation>Импорт завершён с ошибками</translation>
    </message>
    <message id="SummaryTitleCancelled">
        <source>Import cancelled</source>
        <translation>Импорт отменён</translation>
    </message>
    <message id="SummaryTitleNotStarted">
        <source>Import did not start</source>
        <translation>Импорт не начался</translation>
    </message>
    <message id="SummaryFilesFormat">
        <source>Files copied: {0} of {1} ({2})</source>
        <translation>Скопировано файлов: {0} из {1} ({2})</translation>
    </message>
    <message id="SummaryAlreadyPresentFormat">
        <source>already in the folder: {0}</source>
        <translation>уже были в папке: {0}</translation>
    </message>
    <message id="SummaryTimeFormat">
        <source>took {0}</source>
        <translation>заняло {0}</translation>
    </message>
    <message id="SummaryDurationSeconds">
        <source>{0} s</source>
        <translation>{0} с</translation>
    </message>
    <message id="SummaryDurationMinutes">
        <source>{0} min {1} s</source>
        <translation>{0} мин {1} с</translation>
    </message>
    <message id="SummaryDurationHours">
        <source>{0} h {1} min</source>
        <translation>{0} ч {1} мин</translation>
    </message>
    <message id="SummaryDestinationFormat">
        <source>Folder: {0}</source>
        <translation>Папка: {0}</translation>
    </message>
    <message id="SummaryDestinationFailed">
        <source>The destination folder could not be created; nothing was copied.</source>
        <translation>Не удалось создать папку назначения; ничего не скопировано.</translation>
    </message>
    <message id="SummaryBackupFormat">
        <source>Backup: {0} of {1} files in {2}</source>
        <translation>Резервная копия: {0} из {1} файлов в {2}</translation>
    </message>
    <message id="SummaryBackupNotMade">
        <source>Backup: not made, because not every file reached the destination</source>
        <translation>Резервная копия: не сделана, так как не все файлы попали в папку назначения</translation>
    </message>
    <message id="SummaryBackupFolderFailed">
        <source>Backup: the backup folder could not be created or lies inside the destination</source>
        <translation>Резервная копия: папку не удалось создать, или она внутри папки назначения</translation>
    </message>
    <message id="SummaryLeftFormat">
        <source>Not copied ({0}): {1}</source>
        <translation>Не скопировано ({0}): {1}</translation>
    </message>
    <message id="SummaryLeftMore">
        <source>and {0} more</source>
        <translation>и ещё {0}</translation>
    </message>
    <message id="SummaryBackupSuffix">
        <source>(backup)</source>
        <translation>(резервная копия)</translation>
    </message>
    <message id="SummaryReasonMissing">
        <source>the file is gone from the source</source>
        <translation>файла больше нет в источнике</translation>
    </message>
    <message id="SummaryReasonNotReached">
        <source>not reached before the import stopped</source>
        <translation>импорт остановлен раньше</translation>
    </message>
    <message id="SummaryReasonMismatch">
        <source>the copy did not match the original</source>
        <translation>копия не совпала с оригиналом</translation>
    </message>
    <message id="SummaryReasonDiskFull">
        <source>no space left</source>
        <translation>нет места</translation>
    </message>
    <message id="SummaryReasonAccess">
        <source>access denied</source>
        <translation>нет доступа</translation>
    </message>
    <message id="SummaryReasonReadOnly">
        <source>the folder is read-only</source>
        <translation>папка только для чтения</translation>
    </message>
    <message id="SummaryReasonError">
        <source>error {0}</source>
        <translation>ошибка {0}</translation>
    </message>
    <message id="SummaryReceiptFormat">
        <source>Receipt of this import: {0}</source>
        <translation>Квитанция импорта: {0}</translation>
    </message>
    <message id="SummaryOpenFolder">
        <source>Open folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message id="SummaryClose">
        <source>Close summary</source>
        <translation>Закрыть сводку</translation>
    </message>
    <message id="SummaryNothingTitle">
        <source>Nothing to import</source>
        <translation>Нечего импортировать</translation>
    </message>
    <message id="SummaryNothingMessage">
        <source>All selected files were imported before.</source>
        <translation>Все выбранные файлы уже были импортированы раньше.</translation>
    </message>
    <message id="ImportProgressBytesDoneFormat">
        <source>{0} of {1} done</source>
        <translation>Готово {0} из {1}</translation>
    </message>
    <message id="ImportProgressBackupFilesFormat">
        <source>Backup: {0} of {1} files</source>
        <translation>Резервная копия: {0} из {1}</translation>
    </message>
    <message id="ImportProgressChecking">
        <source>Checking files already in the destination…</source>
        <translation>Проверка файлов, уже лежащих в папке назначения…</translation>
    </message>
    <message id="SidePanelName">
        <source>Side panel</source>
        <translation>Боковая панель</translation>
    </message>
    <message id="MainSplitterName">
        <source>Side panel and photos</source>
        <translation>Боковая панель и снимки</translation>
    </message>
    <message id="MainSplitterHandleName">
        <source>Side panel width (Left and Right arrows)</source>
        <translation>Ширина боковой панели (стрелки влево и вправо)</translation>
    </message>
    <message id="SectionMoveHint">
        <source>Alt+Up and Alt+Down move this section</source>
        <translation>Alt+Вверх и Alt+Вниз перемещают раздел</translation>
    </message>
    <message id="ChooseDestinationHint">
        <source>Choose a destination folder</source>
        <translation>Выберите папку назначения</translation>
    </message>
    <message id="FolderTreeColumnName">
        <source>Folders</source>
        <translation>Папки</translation>
    </message>
    <message id="FolderPathLabel">
        <source>Folder path</source>
        <translation>Путь к папке</translation>
    </message>
    <message id="FolderPathNotFound">
        <source>There is no folder at this path.</source>
        <translation>По этому пути нет папки.</translation>
    </message>
    <message id="PreviewNothingFocused">
        <source>Choose a photo to see it here</source>
        <translation>Выберите снимок, чтобы увидеть его здесь</translation>
    </message>
    <message id="PreviewCannotShow">
        <source>This file cannot be shown</source>
        <translation>Этот файл нельзя показать</translation>
    </message>
    <message id="NamingLeftSeparatorName">
        <source>Separator after the prefix</source>
        <translation>Разделитель после префикса</translation>
    </message>
    <message id="NamingMiddleTokenName">
        <source>Middle of the name</source>
        <translation>Середина имени</translation>
    </message>
    <message id="NamingRightSeparatorName">
        <source>Separator before the suffix</source>
        <translation>Разделитель перед суффиксом</translation>
    </message>
    <message id="NamingNumberSeparatorName">
        <source>Separator before the number</source>
        <translation>Разделитель перед номером</translation>
    </message>
</context>
</TS>
