/**
 * Whether the screenshot controls are offered. They show wherever a
 * screenshot can be tried: with the permission granted, and also before the
 * desktop was ever asked, since its portal asks the user at the first
 * screenshot (and a desktop that never asks keeps no answer at all). Only a
 * refusal the desktop keeps hides them. Where the system has no such
 * permission (the field is absent) screenshots always work.
 * @param {{ screenRecording?: 'granted' | 'denied' | 'notAsked' | null } | null | undefined} permissions
 */
export function screenshotsOffered(permissions) {
  if (!permissions) return false;
  return permissions.screenRecording !== 'denied';
}
