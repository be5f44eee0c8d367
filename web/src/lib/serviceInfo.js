/* global __SERVICE_HOST__, __SERVICE_ORGANISATION__ */
// Build settings of the program, handed to the page's build (vite.config.js).
export const SERVICE_HOST = __SERVICE_HOST__
export const SERVICE_ORGANISATION = __SERVICE_ORGANISATION__
// The service's keys begin with this prefix; the key field shows it as its placeholder.
export const SERVICE_KEY_PREFIX = 'gsk_'
