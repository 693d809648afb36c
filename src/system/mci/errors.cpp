/*
 * Turns an MCI error code into a fixed English sentence that can be shown to the user. A single
 * switch does the work with no shared state, so calls may come in any order and from any thread.
 * The codes come from the device layer, for instance through the error that opening a device fills
 * in.
 */
#include <string>

#include "system/mci/mci.h"

namespace quba {

// Each MCIERR code declared in the header above its base value has its own case, so a newly added
// code needs one here too or it falls to the default text. For example 277, which is 256 + 21, is
// MCIERR_INTERNAL.
std::string mciGetErrorString(MCIERROR error) {
  switch (error) {
    case 0: return "The specified command was carried out.";
    case MCIERR_INVALID_DEVICE_ID: return "Invalid device ID. Use the ID given to the device when the device was opened.";
    case MCIERR_HARDWARE: return "The specified device is not ready. Make sure the disc is in the drive and try again.";
    case MCIERR_INVALID_DEVICE_NAME: return "The specified device is not open or is not recognized by MCI.";
    case MCIERR_OUT_OF_MEMORY: return "Your system does not have enough memory for this task.";
    case MCIERR_UNSUPPORTED_FUNCTION: return "The MCI device the system is using does not support the specified command.";
    case MCIERR_FILE_NOT_FOUND: return "Cannot find the specified file. Make sure the path and filename are correct.";
    case MCIERR_DEVICE_NOT_READY: return "The device is not ready. Make sure a disc is in the drive.";
    case MCIERR_INTERNAL: return "A problem occurred in initializing MCI.";
    case MCIERR_EXTENSION_NOT_FOUND: return "The specified extension has no device type associated with it.";
    case MCIERR_OUTOFRANGE: return "The specified parameter is out of range for the specified command.";
    case MCIERR_BAD_TIME_FORMAT: return "The specified value for the time format is invalid.";
    case MCIERR_INVALID_FILE:
      return "The specified file cannot be played on the specified MCI device. The file may be corrupt, or not in "
             "the correct format.";
    case MCIERR_FILENAME_REQUIRED: return "A valid filename is required.";
    case MCIERR_WAVE_OUTPUTSUNSUITABLE:
      return "There is no wave output device that can play files in the current format.";
    case MCIERR_SEQ_NOMIDIPRESENT: return "There are no MIDI devices installed on the system.";
    case MCIERR_FILE_READ:
      return "A problem occurred in reading the specified file. Make sure the file is still present.";
    // Any other value, the bare MCIERR_BASE included, ends here, so the result is never empty.
    default: return "Unknown problem while loading the specified device driver.";
  }
}

}  // namespace quba
