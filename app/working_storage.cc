#include "app/working_storage.h"

namespace kestrune {

working_storage ws{};

}  // namespace kestrune
