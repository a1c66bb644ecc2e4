#pragma once
// What the window's parts share: the record store, the import's cancel flag, the counters that
// tell a stale asynchronous result from a current one, and the window's state flags. The window
// owns one; each part (gallery, scans, pictures, imports) holds it by shared pointer, so it
// outlives every part whichever is destroyed first. A part reads it and reports through its own
// signals; only the window and the import controller write the flags, only the gallery writes
// PhotoCount.
//
// Threads: the flags and PhotoCount are read and written on the UI thread, except Closing,
// which background work may read. The store, the flag and the counters are handles that
// background jobs copy.
#include <QObject>
#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/shared_counter.h"
#include "records/record_store.h"

namespace OstrelImport {

class WindowContext : public QObject {
  Q_OBJECT

 public:
  WindowContext() = default;

  // The catalog (with its mutex and availability) and the journal. Background jobs capture this
  // pointer, so the connections close when the last of the window and its jobs lets go.
  const std::shared_ptr<RecordStore> Store = std::make_shared<RecordStore>();
  bool CatalogAvailable() const { return Store->CatalogAvailable.load(); }

  // Shared with background work by handle: the import's cancel flag and the stamps. Closing
  // sets the flag and advances every counter (AdvanceAll).
  SharedFlag CancelRequested;
  SharedCounter ScanGeneration;
  SharedCounter FocusGeneration;
  SharedCounter PhotoListGeneration;
  SharedCounter ThumbnailEpoch;
  SharedCounter VideoGeneration;
  SharedCounter RegroupDebounce;
  void AdvanceAll() const;

  // The stored settings are being put into the controls: handlers stand still.
  bool ApplyingSettings = true;
  std::atomic<bool> Closing{false};
  // The application's flag for a language change rebuilding the window (null: never).
  const bool* Relaunching = nullptr;
  // Applying settings, closing or relaunching: user events are ignored.
  bool IgnoringEvents() const {
    return ApplyingSettings || Closing.load() || (Relaunching && *Relaunching);
  }

  bool ImportRunning() const { return importRunning_; }
  void SetImportRunning(bool running);

  bool IsGridView = false;
  // Items of the last scan in the gallery (before the kind filters).
  size_t PhotoCount = 0;

  // The stored options the parts follow, so none of them parses the settings file again: read
  // by ReadStoredOptions (when the window is made and when the settings reach its controls),
  // then kept up to date by the window as the user changes them (it stores them too).
  struct ViewOptions {
    bool FilterRaw = true;
    bool FilterJpeg = true;
    bool FilterVideo = false;
    bool ExcludeDuplicates = false;
    bool GroupSimilar = false;
    bool OldestFirst = false;
    double Similarity = 80;
    bool IncludeSubfolders = false;  // the source is scanned with its subfolders
    int PairImport = 0;  // OstrelPhotos::PairImport
    bool AdvanceAfterMark = false;
    int MarkFilter = 0;  // OstrelPhotos::MarkFilter; for this run only (marks are not stored)
    bool ShowFileNames = true;
    int ShootGapMinutes = 0;
  };
  ViewOptions Options;
  void ReadStoredOptions();

 signals:
  void importRunningChanged(bool running);

 private:
  bool importRunning_ = false;
};

}  // namespace OstrelImport
