// Addresses of the maker's services. The host names are placeholders under a reserved domain
// until the real hosts exist; they live here and nowhere else.

export const RELAY_RU_URL = "wss://relay-ru.zun.example/ws";
export const RELAY_SE_URL = "wss://relay-se.zun.example/ws";

/**
 * The maker's web host: the web connect link and the update manifest live there. It is the
 * host of the updater endpoint in config/zun.conf.json; a test keeps the two in step.
 */
export const MAKER_WEB_ORIGIN = "https://updates.brivalo.com";
export const WEB_CONNECT_LINK_PREFIX = `${MAKER_WEB_ORIGIN}/connect?`;
export const UPDATE_MANIFEST_URL = `${MAKER_WEB_ORIGIN}/desktop/latest.json`;
