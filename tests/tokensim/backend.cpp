/*
 * Builds both libraries on the fixture's paths and loads them; loaded() reports failure.
 */
#include "backend.h"

#include "tokensimfixture.h"

Backend::Backend()
    : qlc_(std::make_unique<QLibrary>(pylon::test::TokenSimFixture::qlcPath())),
      rel_(std::make_unique<QLibrary>(pylon::test::TokenSimFixture::relPath())) {
    qlc_->load();
    rel_->load();
}
