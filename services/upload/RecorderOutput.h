#pragma once
// The recorder output folder (slice folders of uploads, named by their task's UUID), the user's
// upload database, and the clean-up of slice folders no pending upload needs.
#include <string>
#include <vector>

// <program folder>/ffpegOutPut
std::string GetRecorderOutputDir();

// <program folder>/VideoFolder, where lessons are recorded.
std::string GetRecordingDir();

// Opens a file a page asked to upload: only a regular file beneath the recording folder or the
// recorder output folder, reached without following any link and without waiting on a FIFO.
// The descriptor (close-on-exec), or -1 when refused.
int OpenRecording(const std::string& path);

// True for a name that may become a slice folder: letters, digits, "-" and "_", at most 80 bytes.
bool IsPlainUploadName(const std::string& name);

// Points the process-wide upload database at "<DB>/<user id>upload.db" (created when missing).
// False for a user id that cannot be part of a file name, or after a reported error.
bool OpenUserUploadDatabase(const std::string& userId);

// The UUIDs of the pending rows (UPLOADING) of every "*upload.db" in the database folder, read
// without changing the files. False when a file's rows cannot be read.
bool ListPendingUploadNames(std::vector<std::string>& names);

// Deletes every folder in the recorder output folder whose name is the UUID of no pending upload
// (exact comparison); plain files stay, links are removed as links. Deletes nothing when a
// database's rows cannot be read. Returns false then.
//
// The rows of every user's database are kept (the IM login names another
// database than the page's user id), and they are read whatever the room session holds.
bool CleanRecorderOutput();

// The slices of a slice folder: its plain, visible files, by leading number and then by name
// (1, 2, 10, not 1, 10, 2).
std::vector<std::string> ListSlices(const std::string& folder);
