// hizmet/: the background service.
//
// The background service as the other roles see it.
#pragma once

namespace uygulama {

// True when the background service is installed and can be queried. There is no service on this
// system yet, so a host never runs beside one.
bool hizmet_kurulu_mu();

}  // namespace uygulama
