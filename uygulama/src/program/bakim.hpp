// One-shot console maintenance commands that print their result on standard output.
#pragma once

#include <iosfwd>

#include "calisma/secenekler.hpp"

namespace uygulama {

// `defter`: lists the address book, or with `--csv FILE` as the second and third words imports it.
void defter_komutu(const Argumanlar& a, std::ostream& cikti);

// The one-shot permanent-password actions of the `host` word; false when the list asks for neither
// (then an ordinary host starts).
bool kalici_sifre_komutu(const Argumanlar& a, std::ostream& cikti);

// `kodlayici-sina`: encodes and decodes the screen (or the synthetic pattern) for `--sure` seconds
// and prints the screen list and the encoder's figures.
void kodlayici_sina_komutu(const Argumanlar& a, std::ostream& cikti);

}  // namespace uygulama
