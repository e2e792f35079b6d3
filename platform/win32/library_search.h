// Keeps the process's library loads out of directories that other users may
// write to. The programs run with administrator rights from the system's
// temporary directory, where anyone can put a library of a name that Windows
// would otherwise look for beside the program or in the current directory.
#pragma once

namespace quillan {

// Limits the search for libraries loaded by name, ours and those of other
// libraries, to the system directory. Call first thing in main, before
// anything loads a library.
void RestrictLibrarySearchToSystemDirectory();

}  // namespace quillan
