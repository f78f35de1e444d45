#pragma once

#include <string>
#include <string_view>

#include "subtitle/readwrite.h"

// Writing edited cues back over the file they came from.
namespace corvane::subcue {

// The bytes of the source file (read in encoding; empty: detected) with the cues
// written over it: only the cues that differ from the source's, in order, change
// (edited fields, deleted and added cues, SRT numbers that follow a delete); the
// encoding, BOM and line ends stay. Cues of another format than the source's are
// written afresh, still in the source's encoding and line ends. False, with the
// reason, when the source cannot be read. *note says when the text had to be saved
// as UTF-8 because the encoding cannot hold a new character.
bool cuesOverSource(const std::string& sourcePath, std::string_view encoding, const CueSource& cues,
                    std::string& bytes, std::string* note, std::string* error);

// text (UTF-8) in the source's encoding and BOM; UTF-8 with a BOM, and *note saying
// so, when the encoding cannot hold it.
bool encodeLike(const DecodedFile& source, std::string_view text, std::string& bytes, std::string* note);

}  // namespace corvane::subcue
