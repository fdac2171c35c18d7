// The parts of an image that every desktop shares.

#include "platform/Forms.h"

TImage::TImage(TForm& owner) : Owner(owner) { owner.Images.push_back(this); }

TCanvas& TImage::Canvas() {
    if (!Picture) Picture = std::make_unique<TCanvas>(*this, Width, Height);
    return *Picture;
}
