<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name></name>
    <message id="NamingDateFolders">
        <source>One folder per capture date</source>
        <translation>Отдельная папка для каждой даты съёмки</translation>
    </message>
    <message id="NamingDateFoldersHelp">
        <source>Each file goes into a folder named by the day it was taken, with the prefix, separators, date form, suffix and number above; one import can fill several folders.</source>
        <translation>Каждый файл попадает в папку, названную по дню съёмки, с префиксом, разделителями, форматом даты, суффиксом и номером, выбранными выше; один импорт может заполнить несколько папок.</translation>
    </message>
    <message id="NamingYearFolder">
        <source>Inside a folder for the year</source>
        <translation>Внутри папки года</translation>
    </message>
    <message id="NamingFilesTitle">
        <source>File names</source>
        <translation>Имена файлов</translation>
    </message>
    <message id="RenameFiles">
        <source>Rename files</source>
        <translation>Переименовывать файлы</translation>
    </message>
    <message id="RenameTemplateLabel">
        <source>Name template</source>
        <translation>Шаблон имени</translation>
    </message>
    <message id="RenameTemplateHelp">
        <source>Tokens: {name} original name, {number} its number, {date:YYYYMMDD} capture date, {time} capture time, {seq:4} sequence, {model} camera model, {job} job code; anything else is kept as typed.</source>
        <translation>Метки: {name} исходное имя, {number} его номер, {date:YYYYMMDD} дата съёмки, {time} время съёмки, {seq:4} порядковый номер, {model} модель камеры, {job} код задания; остальной текст сохраняется как есть.</translation>
    </message>
    <message id="RenameTokenName">
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message id="RenameTokenNumber">
        <source>Number</source>
        <translation>Номер</translation>
    </message>
    <message id="RenameTokenDate">
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message id="RenameTokenTime">
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message id="RenameTokenSequence">
        <source>Sequence</source>
        <translation>Счётчик</translation>
    </message>
    <message id="RenameTokenModel">
        <source>Camera</source>
        <translation>Камера</translation>
    </message>
    <message id="RenameTokenJob">
        <source>Job code</source>
        <translation>Код задания</translation>
    </message>
    <message id="RenameInsertTokenName">
        <source>Insert: {0}</source>
        <translation>Вставить: {0}</translation>
    </message>
    <message id="RenameDateFormatLabel">
        <source>Date form in names</source>
        <translation>Формат даты в имени</translation>
    </message>
    <message id="RenameSequenceKindLabel">
        <source>Sequence counted</source>
        <translation>Счётчик ведётся</translation>
    </message>
    <message id="RenameSequenceDigitsLabel">
        <source>Sequence digits</source>
        <translation>Цифр в счётчике</translation>
    </message>
    <message id="RenameExtensionCaseLabel">
        <source>Extension</source>
        <translation>Расширение</translation>
    </message>
    <message id="RenameSequencePerImport">
        <source>per import</source>
        <translation>для каждого импорта</translation>
    </message>
    <message id="RenameSequencePerDay">
        <source>per capture day</source>
        <translation>для каждого дня съёмки</translation>
    </message>
    <message id="RenameSequenceStored">
        <source>across imports</source>
        <translation>через все импорты</translation>
    </message>
    <message id="RenameExtensionAsIs">
        <source>as it is</source>
        <translation>как есть</translation>
    </message>
    <message id="RenameExtensionLower">
        <source>lower case</source>
        <translation>строчными</translation>
    </message>
    <message id="RenameExtensionUpper">
        <source>upper case</source>
        <translation>заглавными</translation>
    </message>
    <message id="RenameTemplateInvalid">
        <source>This template cannot name files: check the braces and the tokens, and leave out " * / : &lt; &gt; ? \ |.</source>
        <translation>По этому шаблону нельзя назвать файлы: проверьте скобки и метки и уберите символы " * / : &lt; &gt; ? \ |.</translation>
    </message>
    <message id="RenameExampleJob">
        <source>JOB</source>
        <translation>ЗАКАЗ</translation>
    </message>
    <message id="RenameExampleFormat">
        <source>Example: {0} → {1}</source>
        <translation>Пример: {0} → {1}</translation>
    </message>
    <message id="JobCodeTitle">
        <source>Job code</source>
        <translation>Код задания</translation>
    </message>
    <message id="JobCodeMessage">
        <source>The file names of this import carry a job code. Which job is it?</source>
        <translation>Имена файлов этого импорта содержат код задания. Какое это задание?</translation>
    </message>
    <message id="JobCodeLabel">
        <source>Job code</source>
        <translation>Код задания</translation>
    </message>
    <message id="JobCodeAccept">
        <source>Import</source>
        <translation>Импортировать</translation>
    </message>
    <message id="JobCodeCancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="PlanViewName">
        <source>Where the files will go</source>
        <translation>Куда попадут файлы</translation>
    </message>
    <message id="PlanHeadingFormat">
        <source>Into {0}:</source>
        <translation>В {0}:</translation>
    </message>
    <message id="PlanThisFolder">
        <source>this folder</source>
        <translation>эта папка</translation>
    </message>
    <message id="PlanNewFolder">
        <source>new</source>
        <translation>новая</translation>
    </message>
    <message id="PlanFilesCount">
        <source>files: {0}</source>
        <translation>файлов: {0}</translation>
    </message>
    <message id="PlanMoreFolders">
        <source>… and {0} more folders</source>
        <translation>… и ещё папок: {0}</translation>
    </message>
    <message id="PlanClashFormat">
        <source>Names already taken by other files ({0}), renamed: {1}</source>
        <translation>Имена уже заняты другими файлами ({0}), будут переименованы: {1}</translation>
    </message>
    <message id="PlanClashMore">
        <source>and {0} more</source>
        <translation>и ещё {0}</translation>
    </message>
    <message id="SummaryRenamedFormat">
        <source>Renamed because the name was taken ({0}): {1}</source>
        <translation>Переименованы, так как имя было занято ({0}): {1}</translation>
    </message>
    <message id="SummaryRenamedMore">
        <source>and {0} more</source>
        <translation>и ещё {0}</translation>
    </message>
</context>
</TS>
