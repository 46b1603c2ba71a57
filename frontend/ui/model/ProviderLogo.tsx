import { useState } from "preact/hooks";
import { providerInitials, providerLogoPath } from "./providerLogo";

export interface ProviderLogoProps {
  provider: string;
}

export function ProviderLogo({ provider }: ProviderLogoProps) {
  const path = providerLogoPath(provider);
  // Remembering which path failed, rather than a flag, retries the picture
  // as soon as the provider maps to another one.
  const [failedPath, setFailedPath] = useState<string | null>(null);
  return (
    <span class="zun-provider-icon" title={provider}>
      {failedPath === path ? (
        providerInitials(provider)
      ) : (
        <img src={path} alt="" draggable={false} onError={() => setFailedPath(path)} />
      )}
    </span>
  );
}
