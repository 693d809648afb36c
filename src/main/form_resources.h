// Where the program's forms find their stored forms: the RCDATA resource named after the
// form's class ("TScrn" -> TSCRN), parsed from its text.
#pragma once

namespace quba {

void InstallFormResourceLoader();

}  // namespace quba
