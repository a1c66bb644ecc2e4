#pragma once
// The window's background threads: one set of named pools for the whole process, kept here.
// Each part asks for its pool by name (the first ask makes it with the part's thread count);
// every window, and every window rebuilt for a language change, shares the same pools, so a
// rebuilt window adds none. The pools are children of the application object: destroying a part
// never waits for its jobs (their results are dropped by the part's own checks), and
// DrainWorkerPools waits for every pool at exit.
//
// UI thread only (the pools themselves are thread-safe).
class QThreadPool;

namespace OstrelImport {

// The pool called name ("ScanPool", ...), made with maxThreads threads on first use. Needs a
// QCoreApplication.
QThreadPool* WorkerPool(const char* name, int maxThreads);

// Waits until every job of every pool has finished.
void DrainWorkerPools();

}  // namespace OstrelImport
