<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="WindowTitle">
        <source>Ostrel — photo and video import</source>
        <translation>Ostrel — photo and video import</translation>
    </message>
    <message id="CatalogOpenFailedTitle">
        <source>Import catalog unavailable</source>
        <translation>Import catalog unavailable</translation>
    </message>
    <message id="CatalogOpenFailedMessage">
        <source>The catalog of imported files could not be opened. Ostrel keeps working, but it cannot recognise or skip files that were imported before.</source>
        <translation>The catalog of imported files could not be opened. Ostrel keeps working, but it cannot recognise or skip files that were imported before.</translation>
    </message>
    <message id="CatalogOpenFailedClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="UnitGigabyte">
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message id="UnitMegabyte">
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message id="TxtDestinationFreeSpaceFormat">
        <source>Free: {1} of {0}</source>
        <translation>Free: {1} of {0}</translation>
    </message>
    <message id="SectionGripName">
        <source>Drag to move this section</source>
        <translation>Drag to move this section</translation>
    </message>
    <message id="ShortcutsTitle">
        <source>Keyboard shortcuts</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message id="ShortcutNavigate">
        <source>← → ↑ ↓ — previous or next photo</source>
        <translation>← → ↑ ↓ — previous or next photo</translation>
    </message>
    <message id="ShortcutNavigateGroups">
        <source>↑ ↓ with grouping on — previous or next group; ← → within the group</source>
        <translation>↑ ↓ with grouping on — previous or next group; ← → within the group</translation>
    </message>
    <message id="ShortcutToggleSelect">
        <source>Space — select or deselect the photo</source>
        <translation>Space — select or deselect the photo</translation>
    </message>
    <message id="ShortcutSelectAll">
        <source>Ctrl+A — select all photos</source>
        <translation>Ctrl+A — select all photos</translation>
    </message>
    <message id="ShortcutRangeSelect">
        <source>Shift+click — select a range of photos</source>
        <translation>Shift+click — select a range of photos</translation>
    </message>
    <message id="ShortcutOpenViewer">
        <source>Double-click a tile — open it in the preview</source>
        <translation>Double-click a tile — open it in the preview</translation>
    </message>
    <message id="ShortcutZoom">
        <source>Double-click the preview — zoom to 100 % at that point</source>
        <translation>Double-click the preview — zoom to 100 % at that point</translation>
    </message>
    <message id="ShortcutResetZoom">
        <source>Esc — back to the fitted view</source>
        <translation>Esc — back to the fitted view</translation>
    </message>
    <message id="MtpPostActionsDisabledTooltip">
        <source>Not available for a phone or camera connected as a portable device</source>
        <translation>Not available for a phone or camera connected as a portable device</translation>
    </message>
    <message id="BtnRemoveSource">
        <source>Remove this source from the list</source>
        <translation>Remove this source from the list</translation>
    </message>
    <message id="BtnRemoveEntry">
        <source>Remove from the list</source>
        <translation>Remove from the list</translation>
    </message>
    <message id="AboutDialogTitle">
        <source>About Ostrel</source>
        <translation>About Ostrel</translation>
    </message>
    <message id="AboutDialogVersionFormat">
        <source>{0}, version {1}</source>
        <translation>{0}, version {1}</translation>
    </message>
    <message id="AboutDialogCopyright">
        <source>© 2026 Halvorn. Ostrel is free software under the GNU General Public License, version 3 or later.</source>
        <translation>© 2026 Halvorn. Ostrel is free software under the GNU General Public License, version 3 or later.</translation>
    </message>
    <message id="AboutDialogTrademarks">
        <source>Nikon is a trademark of Nikon Corporation. Other names are trademarks of their owners.</source>
        <translation>Nikon is a trademark of Nikon Corporation. Other names are trademarks of their owners.</translation>
    </message>
    <message id="AboutDialogContact">
        <source>Questions and bug reports: the Ostrel project page.</source>
        <translation>Questions and bug reports: the Ostrel project page.</translation>
    </message>
    <message id="AboutDialogComponents">
        <source>Built with Qt 6, SQLite, OpenSSL, libgphoto2, libjpeg-turbo, ffmpegthumbnailer, nlohmann-json and libsystemd. See Licences for details.</source>
        <translation>Built with Qt 6, SQLite, OpenSSL, libgphoto2, libjpeg-turbo, ffmpegthumbnailer, nlohmann-json and libsystemd. See Licences for details.</translation>
    </message>
    <message id="AboutDialogDisclaimer">
        <source>Ostrel checks every copy by SHA-256 before it deletes anything, but it comes with no warranty. Keep backups of photos that matter.</source>
        <translation>Ostrel checks every copy by SHA-256 before it deletes anything, but it comes with no warranty. Keep backups of photos that matter.</translation>
    </message>
    <message id="AboutDialogLicenses">
        <source>Licences</source>
        <translation>Licences</translation>
    </message>
    <message id="AboutDialogClose">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="AboutLicensesTitle">
        <source>Licences</source>
        <translation>Licences</translation>
    </message>
    <message id="AboutLicensesBody">
        <source>Licences of the components</source>
        <translation>Ostrel is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version. It is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.

Ostrel uses these components:

• Qt 6 (Core, Gui, Widgets, Multimedia) — GNU LGPL version 3
• SQLite 3 — public domain
• OpenSSL 3 (libcrypto) — Apache License 2.0
• libgphoto2 — GNU LGPL version 2.1 or later
• libjpeg-turbo — IJG License, BSD 3-Clause License and zlib License
• libffmpegthumbnailer — GNU GPL version 2 or later
• FFmpeg libraries (libavformat for video metadata, and through ffmpegthumbnailer and Qt Multimedia) — GNU LGPL version 2.1 or later
• Exiv2 (libexiv2, raw and HEIF metadata and previews) — GNU GPL version 2 or later
• libheif (HEIF and AVIF pictures) — GNU LGPL version 3 or later, with libde265 (GNU LGPL version 3 or later), dav1d and libaom (BSD 2-Clause License)
• nlohmann/json — MIT License
• libsystemd (sd-bus) — GNU LGPL version 2.1 or later

The full licence texts are installed with these libraries under /usr/share/doc.</translation>
    </message>
    <message id="ImageCountFormat">
        <source>Photos: {0}</source>
        <translation>Photos: {0}</translation>
    </message>
    <message id="SelectedCountFormat">
        <source>Selected: {0}</source>
        <translation>Selected: {0}</translation>
    </message>
    <message id="BtnSelectAllLabel">
        <source>Select all</source>
        <translation>Select all</translation>
    </message>
    <message id="BtnDeselectAll">
        <source>Deselect all</source>
        <translation>Deselect all</translation>
    </message>
    <message id="NewFolderDefaultName">
        <source>New folder</source>
        <translation>New folder</translation>
    </message>
    <message id="FolderCreateFailedMessage">
        <source>The folder could not be created.</source>
        <translation>The folder could not be created.</translation>
    </message>
    <message id="FolderRenameFailedMessage">
        <source>The folder could not be renamed. Check that the name is valid and not taken.</source>
        <translation>The folder could not be renamed. Check that the name is valid and not taken.</translation>
    </message>
    <message id="CatalogLookupFailedTitle">
        <source>Catalog error</source>
        <translation>Catalog error</translation>
    </message>
    <message id="CatalogLookupFailedMessage">
        <source>The import catalog could not be read, so files imported before cannot be skipped. Ostrel continues without the catalog.</source>
        <translation>The import catalog could not be read, so files imported before cannot be skipped. Ostrel continues without the catalog.</translation>
    </message>
    <message id="CatalogLookupFailedClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="MtpSourceUnavailableTitle">
        <source>Device unavailable</source>
        <translation>Device unavailable</translation>
    </message>
    <message id="MtpSourceUnavailableMessage">
        <source>The phone or camera does not answer. Check that it is connected and unlocked, then choose it again.</source>
        <translation>The phone or camera does not answer. Check that it is connected and unlocked, then choose it again.</translation>
    </message>
    <message id="MtpSourceUnavailableClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ScanAccessDeniedTitle">
        <source>Source unavailable</source>
        <translation>Source unavailable</translation>
    </message>
    <message id="ScanAccessDeniedMessage">
        <source>The source folder could not be read. It may have been removed, or you may not have permission to open it.</source>
        <translation>The source folder could not be read. It may have been removed, or you may not have permission to open it.</translation>
    </message>
    <message id="ScanAccessDeniedClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ScanPartialWarningTitle">
        <source>Some folders were skipped</source>
        <translation>Some folders were skipped</translation>
    </message>
    <message id="ScanPartialWarningMessage">
        <source>Some folders of the source could not be read. The photos found elsewhere are shown.</source>
        <translation>Some folders of the source could not be read. The photos found elsewhere are shown.</translation>
    </message>
    <message id="ScanPartialWarningClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="CatalogRequiredForDuplicatesTitle">
        <source>Catalog unavailable</source>
        <translation>Catalog unavailable</translation>
    </message>
    <message id="CatalogRequiredForDuplicatesMessage">
        <source>Skipping files already imported needs the import catalog, which is not open. Turn off “Skip files already imported” to import anyway.</source>
        <translation>Skipping files already imported needs the import catalog, which is not open. Turn off “Skip files already imported” to import anyway.</translation>
    </message>
    <message id="CatalogRequiredForDuplicatesClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="BackupPathRequiredTitle">
        <source>No backup folder</source>
        <translation>No backup folder</translation>
    </message>
    <message id="BackupPathRequiredMessage">
        <source>Backup is on, but no backup folder is chosen. Choose a folder or turn backup off.</source>
        <translation>Backup is on, but no backup folder is chosen. Choose a folder or turn backup off.</translation>
    </message>
    <message id="BackupPathRequiredClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ClearCardConfirmTitle">
        <source>Clear the card?</source>
        <translation>Clear the card?</translation>
    </message>
    <message id="ClearCardConfirmMessage">
        <source>After a successful import every photo and video on the card will be deleted, including files that were not selected. The copies are checked first.</source>
        <translation>After a successful import every photo and video on the card will be deleted, including files that were not selected. The copies are checked first.</translation>
    </message>
    <message id="ClearCardConfirmCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="ClearCardConfirmAccept">
        <source>Import and clear</source>
        <translation>Import and clear</translation>
    </message>
    <message id="ImportFolderCreateFailedTitle">
        <source>Folder not created</source>
        <translation>Folder not created</translation>
    </message>
    <message id="ImportFolderCreateFailedMessage">
        <source>The destination or backup folder could not be created. Check that the drive is connected and writable.</source>
        <translation>The destination or backup folder could not be created. Check that the drive is connected and writable.</translation>
    </message>
    <message id="ImportFolderCreateFailedClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ImportCopyFailedDetailTitle">
        <source>Some files were not copied</source>
        <translation>Some files were not copied</translation>
    </message>
    <message id="ImportCopyFailedDetailMessage">
        <source>These files could not be copied: {0}</source>
        <translation>These files could not be copied: {0}</translation>
    </message>
    <message id="ImportCopyFailedDetailClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ImportSummaryTitle">
        <source>Import finished with errors</source>
        <translation>Import finished with errors</translation>
    </message>
    <message id="ImportSummaryMessage">
        <source>Copied: {0}. Failed: {1}. Skipped: {2}.</source>
        <translation>Copied: {0}. Failed: {1}. Skipped: {2}.</translation>
    </message>
    <message id="ImportSummaryClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="CatalogRecordFailedTitle">
        <source>Catalog not updated</source>
        <translation>Catalog not updated</translation>
    </message>
    <message id="CatalogRecordFailedMessage">
        <source>{0} copied files could not be recorded in the import catalog. They are copied, but may be offered again next time.</source>
        <translation>{0} copied files could not be recorded in the import catalog. They are copied, but may be offered again next time.</translation>
    </message>
    <message id="CatalogRecordFailedClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="ImportVerifyFailedTitle">
        <source>Copies not confirmed</source>
        <translation>Copies not confirmed</translation>
    </message>
    <message id="ImportVerifyFailedMessage">
        <source>The copies could not be verified again, so nothing was deleted from the source and the card was not cleared or ejected.</source>
        <translation>The copies could not be verified again, so nothing was deleted from the source and the card was not cleared or ejected.</translation>
    </message>
    <message id="ImportVerifyFailedClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="PostImportActionFailedTitle">
        <source>Action after import failed</source>
        <translation>Action after import failed</translation>
    </message>
    <message id="PostImportActionFailedMessage">
        <source>The import succeeded, but deleting, clearing or ejecting the card did not complete.</source>
        <translation>The import succeeded, but deleting, clearing or ejecting the card did not complete.</translation>
    </message>
    <message id="PostImportActionFailedClose">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="SectionImportFrom">
        <source>Import from</source>
        <translation>Import from</translation>
    </message>
    <message id="SectionImportTo">
        <source>Import to</source>
        <translation>Import to</translation>
    </message>
    <message id="SectionGroupReview">
        <source>Similar photos</source>
        <translation>Similar photos</translation>
    </message>
    <message id="SectionFilters">
        <source>Filters</source>
        <translation>Filters</translation>
    </message>
    <message id="SectionBackup">
        <source>Backup</source>
        <translation>Backup</translation>
    </message>
    <message id="SectionFileInfo">
        <source>File information</source>
        <translation>File information</translation>
    </message>
    <message id="SectionAfterImport">
        <source>After import</source>
        <translation>After import</translation>
    </message>
    <message id="BtnBrowse">
        <source>Browse…</source>
        <translation>Browse…</translation>
    </message>
    <message id="BtnImport">
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message id="BtnAbout">
        <source>About</source>
        <translation>About</translation>
    </message>
    <message id="BtnShortcuts">
        <source>Keyboard shortcuts</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message id="BtnFolderNaming">
        <source>Folder name…</source>
        <translation>Folder name…</translation>
    </message>
    <message id="ChkCreateSubfolder">
        <source>Import into a new named folder</source>
        <translation>Import into a new named folder</translation>
    </message>
    <message id="ChkBackupEnabled">
        <source>Make a backup copy</source>
        <translation>Make a backup copy</translation>
    </message>
    <message id="ChkDeleteAfterCopy">
        <source>Delete imported files from the source</source>
        <translation>Delete imported files from the source</translation>
    </message>
    <message id="ChkClearCard">
        <source>Clear the card</source>
        <translation>Clear the card</translation>
    </message>
    <message id="ChkEjectCard">
        <source>Eject the card</source>
        <translation>Eject the card</translation>
    </message>
    <message id="ChkCloseAfterTransfer">
        <source>Close Ostrel after import</source>
        <translation>Close Ostrel after import</translation>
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
        <translation>Video (MP4, MOV, MTS, AVI…)</translation>
    </message>
    <message id="ChkExcludeDuplicates">
        <source>Skip files already imported</source>
        <translation>Skip files already imported</translation>
    </message>
    <message id="ChkGroupSimilar">
        <source>Group similar photos</source>
        <translation>Group similar photos</translation>
    </message>
    <message id="LblSimilarity">
        <source>Similarity</source>
        <translation>Similarity</translation>
    </message>
    <message id="LblSource">
        <source>Source</source>
        <translation>Source</translation>
    </message>
    <message id="LblDestination">
        <source>Destination folder</source>
        <translation>Destination folder</translation>
    </message>
    <message id="LblBackupFolder">
        <source>Backup folder</source>
        <translation>Backup folder</translation>
    </message>
    <message id="LblLanguage">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="ViewModeGridLabel">
        <source>Grid</source>
        <translation>Grid</translation>
    </message>
    <message id="ViewModePreviewLabel">
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message id="SortOldestFirst">
        <source>Oldest first</source>
        <translation>Oldest first</translation>
    </message>
    <message id="LowSpaceWarning">
        <source>Not enough free space for the selected files</source>
        <translation>Not enough free space for the selected files</translation>
    </message>
    <message id="LblFileName">
        <source>File</source>
        <translation>File</translation>
    </message>
    <message id="LblDate">
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message id="LblKind">
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message id="LblSize">
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message id="LblExposure">
        <source>Shutter</source>
        <translation>Shutter</translation>
    </message>
    <message id="LblAperture">
        <source>Aperture</source>
        <translation>Aperture</translation>
    </message>
    <message id="LblIso">
        <source>ISO</source>
        <translation>ISO</translation>
    </message>
    <message id="LblFocalLength">
        <source>Focal length</source>
        <translation>Focal length</translation>
    </message>
    <message id="LblMake">
        <source>Make</source>
        <translation>Make</translation>
    </message>
    <message id="LblModel">
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message id="LblSerial">
        <source>Serial number</source>
        <translation>Serial number</translation>
    </message>
    <message id="GalleryEmpty">
        <source>Choose a source to see its photos</source>
        <translation>Choose a source to see its photos</translation>
    </message>
    <message id="ImportProgressTitle">
        <source>Importing</source>
        <translation>Importing</translation>
    </message>
    <message id="ImportProgressCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="BrowseSourceTitle">
        <source>Choose a source</source>
        <translation>Choose a source</translation>
    </message>
    <message id="BrowseDestinationTitle">
        <source>Choose a destination folder</source>
        <translation>Choose a destination folder</translation>
    </message>
    <message id="BrowseBackupTitle">
        <source>Choose a backup folder</source>
        <translation>Choose a backup folder</translation>
    </message>
    <message id="BrowseSelect">
        <source>Select</source>
        <translation>Select</translation>
    </message>
    <message id="BrowseCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="BrowseNewFolder">
        <source>New folder</source>
        <translation>New folder</translation>
    </message>
    <message id="BrowseRenameApply">
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message id="BrowseHomeFolder">
        <source>Home folder</source>
        <translation>Home folder</translation>
    </message>
    <message id="ChkIncludeSubfolders">
        <source>Include subfolders</source>
        <translation>Include subfolders</translation>
    </message>
    <message id="FolderNamingTitle">
        <source>Folder name</source>
        <translation>Folder name</translation>
    </message>
    <message id="FolderNamingSave">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="FolderNamingCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="FolderNamingPrefixLabel">
        <source>Prefix</source>
        <translation>Prefix</translation>
    </message>
    <message id="FolderNamingSuffixLabel">
        <source>Suffix</source>
        <translation>Suffix</translation>
    </message>
    <message id="FolderNamingNone">
        <source>None</source>
        <translation>None</translation>
    </message>
    <message id="FolderNamingCustom">
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message id="FolderNamingSeparatorUnderscore">
        <source>Underscore _</source>
        <translation>Underscore _</translation>
    </message>
    <message id="FolderNamingSeparatorHyphen">
        <source>Hyphen -</source>
        <translation>Hyphen -</translation>
    </message>
    <message id="FolderNamingSeparatorSpace">
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message id="FolderNamingSeparatorNone">
        <source>No separator</source>
        <translation>No separator</translation>
    </message>
    <message id="FolderNamingTokenNumber">
        <source>Number</source>
        <translation>Number</translation>
    </message>
    <message id="FolderNamingTokenDate">
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message id="FolderNamingTokenDateTime">
        <source>Date and time</source>
        <translation>Date and time</translation>
    </message>
    <message id="FolderNamingDateFormatLabel">
        <source>Date format</source>
        <translation>Date format</translation>
    </message>
    <message id="FolderNamingTrailingNumberLabel">
        <source>Number</source>
        <translation>Number</translation>
    </message>
    <message id="FolderNamingNumberLengthLabel">
        <source>Digits</source>
        <translation>Digits</translation>
    </message>
    <message id="FolderNamingOmitNumber">
        <source>No number at the end</source>
        <translation>No number at the end</translation>
    </message>
    <message id="FolderNamingIncrementNumber">
        <source>Increase the number after each import</source>
        <translation>Increase the number after each import</translation>
    </message>
    <message id="FolderNamingPreviewLabel">
        <source>The folder will be named</source>
        <translation>The folder will be named</translation>
    </message>
</context>
</TS>
