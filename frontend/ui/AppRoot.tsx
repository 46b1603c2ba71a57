export function AppRoot() {
  return <div class="zun-app">Zun Desktop</div>;
}
