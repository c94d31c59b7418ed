// The self-extractor's work: the archive appended to a program extracted into a folder, with what it tells
// the user on the way.
#pragma once

#include <functional>
#include <ostream>
#include <string>

// Extracts the archive appended to the program Self into Folder (created when missing). AskPassword is asked
// once when entries are encrypted; a password that opens none of them ends the extraction before anything
// is written. What was extracted goes to Out, what failed to Err. Returns the program's exit code: 0 when
// every entry was extracted and has reached the disk, 1 when some could not be or the password is not
// correct, 2 when the archive or the folder cannot be had.
int ExtractAttachedArchive(const std::string& self, const std::string& folder,
                           const std::function<std::string()>& askPassword, std::ostream& out,
                           std::ostream& err);
