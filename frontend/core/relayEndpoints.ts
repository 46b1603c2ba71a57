// The two relay regions the client knows out of the box. The host names are placeholders under a
// reserved domain until the relay service's real hosts exist; they live here and nowhere else.

export const RELAY_RU_URL = "wss://relay-ru.zun.example/ws";
export const RELAY_SE_URL = "wss://relay-se.zun.example/ws";
