// The result of opening one input, shared by the opener and the archive
// extractor: the extractor returns 0, 3, 4, 5 or 6, the opener any of them.
#pragma once

enum OpenResult {
    OpenOk = 0,
    OpenFailed = 1,
    OpenBadName = 2,
    OpenNotZip = 3,
    OpenNoClassesDex = 4,
    OpenCannotCreateTemp = 5,
    OpenExtractFailed = 6,
};
