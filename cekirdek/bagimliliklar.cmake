# Libraries of the core modules beyond libsodium and zstd; ngtcp2 and GnuTLS's TLS are the
# transport's alone.
pkg_check_modules(NGTCP2 REQUIRED IMPORTED_TARGET libngtcp2 libngtcp2_crypto_gnutls)
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
target_link_libraries(cekirdek PUBLIC PkgConfig::NGTCP2 PkgConfig::OPENH264 PkgConfig::TURBOJPEG PkgConfig::X11LER)
