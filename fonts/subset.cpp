/*
 * Cuts a font face down to the glyphs a list of code points needs and returns the new font file as
 * bytes, using HarfBuzz's subsetter. The face comes from memory when it carries bytes and from its
 * file otherwise. Empty text stands for failure: the file did not load, the subset input could not
 * be made, or the cut itself failed.
 */
#include <hb-subset.h>
#include <hb.h>

#include "fonts/library.h"

namespace corvane::fontlib {

namespace {

constexpr hb_tag_t kVerticalFeatures[] = {HB_TAG('v', 'e', 'r', 't'), HB_TAG('v', 'r', 't', '2'),
                                          HB_TAG('v', 'k', 'n', 'a'), HB_TAG('v', 'k', 'r', 'n'),
                                          HB_TAG('v', 'p', 'a', 'l'), HB_TAG('v', 'h', 'a', 'l'),
                                          HB_TAG('v', 'a', 'l', 't'), HB_TAG('v', 'j', 'm', 'o')};

}  // namespace

std::string subsetFace(const Face& face, const std::vector<uint32_t>& codePoints, bool vertical) {
  // The in-memory blob is read-only and has no destroy callback, so HarfBuzz reads face.bytes in
  // place; those bytes must stay alive and unchanged until the source face is destroyed below.
  hb_blob_t* blob = face.bytes != nullptr
                        ? hb_blob_create(face.bytes->data(), static_cast<unsigned int>(face.bytes->size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                        : hb_blob_create_from_file_or_fail(face.file.c_str());
  if (blob == nullptr) return {};
  hb_face_t* source = hb_face_create(blob, face.index);
  // The source face holds its own reference to the blob, so this one can go now.
  hb_blob_destroy(blob);
  std::string out;
  if (hb_subset_input_t* input = hb_subset_input_create_or_fail()) {
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (uint32_t cp : codePoints) hb_set_add(unicodes, cp);
    // Every line is laid out with the space's advance, whatever the text holds.
    hb_set_add(unicodes, 0x20);
    hb_set_add(unicodes, 0xA0);
    // Players match attachments by any of their names, in any language.
    hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_ID));
    // Inverting a cleared set selects every value, replacing the default choice of name IDs.
    hb_set_invert(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_ID));
    hb_set_clear(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_LANG_ID));
    hb_set_invert(hb_subset_input_set(input, HB_SUBSET_SETS_NAME_LANG_ID));
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NAME_LEGACY);
    if (vertical) {
      hb_set_t* features = hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
      // These tags join the default features already in the set; nothing is taken out.
      for (hb_tag_t tag : kVerticalFeatures) hb_set_add(features, tag);
    }
    if (hb_face_t* cut = hb_subset_or_fail(source, input)) {
      hb_blob_t* result = hb_face_reference_blob(cut);
      unsigned int size = 0;
      const char* data = hb_blob_get_data(result, &size);
      // The data belongs to the blob, so it is copied before the blob is released.
      out.assign(data, size);
      hb_blob_destroy(result);
      hb_face_destroy(cut);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(source);
  return out;
}

}  // namespace corvane::fontlib
