import { useSelect, useStores } from '../state/stores-context';

export function StatusToast() {
  const { chrome } = useStores();
  const message = useSelect(chrome, (s) => s.statusMessage);
  if (message === null) return null;
  return (
    <div class="status-toast" role="status">
      {message}
    </div>
  );
}
