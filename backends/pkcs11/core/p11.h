#pragma once

// The PKCS#11 types and function list, from p11-kit's header.
#include <p11-kit/pkcs11.h>
