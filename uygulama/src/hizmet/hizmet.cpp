#include "hizmet/hizmet.hpp"

namespace uygulama {

bool hizmet_kurulu_mu() { return false; }

}  // namespace uygulama
