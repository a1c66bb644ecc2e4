<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="SummaryDeletedFormat">
        <source>Deleted from the source: {0} files.</source>
        <translation>Удалено из источника файлов: {0}.</translation>
    </message>
    <message id="SummaryClearedFormat">
        <source>Card cleared: {0} files deleted.</source>
        <translation>Карта очищена, удалено файлов: {0}.</translation>
    </message>
    <message id="SummaryDeleteKeptFormat">
        <source>{0} files stay on the source: they could not be deleted or their copies no longer matched.</source>
        <translation>На источнике остались файлы ({0}): их не удалось удалить или их копии уже не совпадали.</translation>
    </message>
    <message id="SummaryDeleteStoppedFormat">
        <source>Deleting was stopped: {0} files stay on the source.</source>
        <translation>Удаление остановлено, на источнике остались файлы: {0}.</translation>
    </message>
    <message id="SummaryDeleteNotVerified">
        <source>Nothing was deleted: the copies could not be checked again.</source>
        <translation>Ничего не удалено: копии не удалось проверить повторно.</translation>
    </message>
    <message id="SummaryDeleteNotRun">
        <source>Nothing was deleted: files are deleted only after every file was copied and checked.</source>
        <translation>Ничего не удалено: файлы удаляются, только когда все они скопированы и проверены.</translation>
    </message>
    <message id="SummaryEjected">
        <source>The card was ejected.</source>
        <translation>Карта извлечена.</translation>
    </message>
    <message id="SummaryEjectFailed">
        <source>The card could not be ejected.</source>
        <translation>Карту не удалось извлечь.</translation>
    </message>
    <message id="SummaryEjectNotApplicable">
        <source>The card was not ejected: it is not a removable disk, or it holds the copies.</source>
        <translation>Карта не извлечена: это не съёмный диск или на нём лежат копии.</translation>
    </message>
    <message id="SummaryEjectNotRun">
        <source>The card was not ejected, because files stay on it.</source>
        <translation>Карта не извлечена, потому что на ней остались файлы.</translation>
    </message>
    <message id="SummaryEjectNotVerified">
        <source>The card was not ejected: the copies could not be checked again.</source>
        <translation>Карта не извлечена: копии не удалось проверить повторно.</translation>
    </message>
    <message id="SummaryRecordsMissingFormat">
        <source>{0} records of this import could not be written to the catalog or the journal; the import is not marked as successful.</source>
        <translation>Не удалось записать в каталог или журнал записей этого импорта: {0}; импорт не отмечен как успешный.</translation>
    </message>
</context>
</TS>
