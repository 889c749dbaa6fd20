// Episode downloads in the background: a queue, at most three transfers at a time, each on a
// thread of its own, and one spoken summary when everything asked for is done. A transfer is
// written under a temporary name and renamed when complete; one that fails (no answer, a status
// that is not 2xx, a body cut short, a cancel) deletes what it wrote. The manager lives until
// Shutdown at exit and outlives the Podcasts dialog. Its calls are made on the UI thread; the
// workers report there by posting.
//
// The summary counts every job accepted since the queue was last idle: jobs asked for while
// others still run join their count, so the summary speaks for all of them. It is spoken as it
// stands, without translation: "Download complete" or "Download failed" for a single job,
// "N downloads complete" or "N complete, M failed" for more.
#pragma once

#include <string>
#include <vector>

namespace podcasts {

struct DownloadRequest {
  std::string title;
  std::string path;  // the target file
  std::string audio_url;
};

// One job. Dropped without a word when its URL is queued or being transferred, or its file
// exists; otherwise it becomes a batch of one (or joins the jobs still running).
void Enqueue(const std::string& url, const std::string& path, const std::string& title);
// Several jobs as one batch (the counts of the summary start again at 0 when nothing else is
// queued or running), dropping as Enqueue.
void EnqueueBatch(const std::vector<DownloadRequest>& requests);
// At exit: cancels every transfer, drops the queue, waits up to 3 s for each worker; partial
// files are deleted. Later requests are dropped.
void ShutdownDownloads();

// Tests: shuts the queue down as at exit and starts an empty one (ids from 1, no counts).
void ResetDownloadsForTesting();

}  // namespace podcasts
