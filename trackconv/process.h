#pragma once
// Setting the process up for a run.

namespace trackconv {

/// Once, before anything else: a closed standard output or a file-size limit must not end the
/// run, and a signal that ends it must first undo what the run has half done (remove its
/// temporary output file, give the terminal back its settings).
void PrepareProcess();

}  // namespace trackconv
