// The CryptoAPI subset for POSIX hosts: everything a caller of the platform includes.
#ifndef CRYPTOAPI_CRYPTOAPI_H
#define CRYPTOAPI_CRYPTOAPI_H

#include "cryptoapi/windows_types.h"
#include "cryptoapi/error_codes.h"
#include "cryptoapi/provider_services.h"
#include "cryptoapi/certificate_services.h"
#include "cryptoapi/certificate_selection.h"
#include "cryptoapi/message_services.h"
#include "cryptoapi/module_services.h"
#include "cryptoapi/window_services.h"
#include "cryptoapi/code_pages.h"

#endif  // CRYPTOAPI_CRYPTOAPI_H
