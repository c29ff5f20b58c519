#include "install/installer.h"

namespace bz {

Unpacker ProgramUnpacker() {
  // FIXME: the extraction as it is, once it has an entry point of its own.
  return {};
}

}  // namespace bz
